"""The colour of the program's tray cup in a picture of its icon: red while nothing counts,
green while a countdown runs.

    shares = cup_colours(program.tray_icon_picture())
    is_green_cup(shares)
"""

from .pictures import greenish, reddish

# The share of its pixels the cup's colour takes at least: the cup fills about a fifth of the
# 22 x 22 icon trayer shows, and a third of the opaque pixels of its own 16 x 16 picture.
CUP_SHARE = 0.15
# The other colour, at most: none of it, but for a pixel or two at the cup's edge.
OTHER_SHARE = 0.01


def cup_colours(picture):
    """(share of red pixels, share of green pixels) of a picture (pictures.Image)."""
    return picture.share(reddish), picture.share(greenish)


def is_red_cup(shares, least=CUP_SHARE):
    red, green = shares
    return red > least and green < OTHER_SHARE


def is_green_cup(shares, least=CUP_SHARE):
    red, green = shares
    return green > least and red < OTHER_SHARE
