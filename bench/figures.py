"""Summaries of samples, and the table and JSON the benchmark prints."""

import json
import math
import statistics


def median(samples):
    return statistics.median(samples) if samples else None


def percentile(samples, share):
    """Nearest-rank percentile (share 0.99 for the 99th)."""
    if not samples:
        return None
    ordered = sorted(samples)
    return ordered[max(0, math.ceil(share * len(ordered)) - 1)]


def summary(samples):
    """Median, 99th percentile, minimum, maximum and count of samples."""
    return {"median": median(samples), "p99": percentile(samples, 0.99),
            "min": min(samples) if samples else None, "max": max(samples) if samples else None,
            "n": len(samples)}


class Row:
    def __init__(self, figure, unit, program=None, reference=None, target=None, note=""):
        self.figure = figure
        self.unit = unit
        self.program = program
        self.reference = reference
        self.target = target
        self.note = note

    @property
    def ratio(self):
        if isinstance(self.program, (int, float)) and isinstance(self.reference, (int, float)) \
                and self.reference:
            return self.program / self.reference
        return None

    def as_dict(self):
        return {"figure": self.figure, "unit": self.unit, "program": self.program,
                "reference": self.reference, "ratio": self.ratio, "target": self.target,
                "note": self.note}


def _cell(value):
    if value is None:
        return "-"
    if isinstance(value, float):
        return f"{value:.1f}" if abs(value) >= 10 or value == 0 else f"{value:.2f}"
    return str(value)


def table(rows):
    headers = ("figure", "unit", "program", "reference", "ratio", "target")
    cells = [headers] + [(row.figure, row.unit, _cell(row.program), _cell(row.reference),
                          "-" if row.ratio is None else f"{row.ratio:.2f}x", row.target or "")
                         for row in rows]
    widths = [max(len(line[column]) for line in cells) for column in range(len(headers))]
    lines = []
    for index, line in enumerate(cells):
        lines.append("  ".join(text.ljust(width) if column < 2 else text.rjust(width)
                               for column, (text, width) in enumerate(zip(line, widths))).rstrip())
        if index == 0:
            lines.append("  ".join("-" * width for width in widths))
    notes = [f"  {row.figure}: {row.note}" for row in rows if row.note]
    if notes:
        lines += ["", "notes:"] + notes
    return "\n".join(lines)


def write_json(path, rows, details):
    with open(path, "w") as file:
        json.dump({"rows": [row.as_dict() for row in rows], "details": details}, file, indent=2)
        file.write("\n")
