"""Pictures of the screen (Pillow) and places on it."""

from typing import NamedTuple

from PIL import Image as PilImage


class Geometry(NamedTuple):
    x: int
    y: int
    width: int
    height: int

    def moved(self, dx, dy):
        return self._replace(x=self.x + dx, y=self.y + dy)


class Image:
    """An RGB picture: pixel colours as (r, g, b) tuples, with the few steps the tests take."""

    def __init__(self, picture):
        self.picture = picture.convert("RGB")
        self.width, self.height = self.picture.size

    @classmethod
    def open(cls, path):
        with PilImage.open(path) as picture:
            picture.load()
            return cls(picture)

    @property
    def pixels(self):
        """bytes, 3 per pixel, rows top to bottom."""
        return self.picture.tobytes()

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"pixel ({x},{y}) outside a {self.width}x{self.height} picture")
        return self.picture.getpixel((x, y))

    def crop(self, geometry):
        x, y, width, height = geometry
        return Image(self.picture.crop((x, y, x + width, y + height)))

    def share(self, predicate):
        """The fraction of pixels whose (r, g, b) satisfies predicate."""
        counts = self.picture.getcolors(self.width * self.height)
        return sum(count for count, colour in counts if predicate(colour)) / \
            (self.width * self.height)

    def scaled(self, factor):
        """The picture enlarged factor times, each pixel a square (for people to look at)."""
        return Image(self.picture.resize((self.width * factor, self.height * factor),
                                         PilImage.NEAREST))

    def save_png(self, path):
        self.picture.save(path, "PNG")


def colour_near(colour, expected, tolerance=12):
    """True when each channel of colour is within tolerance of expected."""
    return all(abs(int(a) - int(b)) <= tolerance for a, b in zip(colour, expected))


def reddish(colour):
    """A clearly red pixel: red stands out of green and blue (light, dark and shaded reds)."""
    red, green, blue = colour
    return red - max(green, blue) >= 60


def greenish(colour):
    """A clearly green pixel: green stands out of red and blue."""
    red, green, blue = colour
    return green - max(red, blue) >= 40
