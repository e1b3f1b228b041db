"""Summaries of samples, and the table and JSON the benchmark prints."""

import json
import math
import statistics

from programs import KTEATIME, PROGRAM, REFERENCE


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
    """One figure of the program (S) beside the reference (R) and KTeaTime (K), where measured;
    a value is a number in unit, or a text (a range, say)."""

    def __init__(self, figure, unit, values, target=None, note=""):
        self.figure = figure
        self.unit = unit
        self.values = values  # {PROGRAM: ..., REFERENCE: ..., KTEATIME: ...}
        self.target = target
        self.note = note

    def ratio(self, other):
        ours, theirs = self.values.get(PROGRAM), self.values.get(other)
        if isinstance(ours, (int, float)) and isinstance(theirs, (int, float)) and theirs:
            return ours / theirs
        return None

    def as_dict(self):
        return {"figure": self.figure, "unit": self.unit, "values": self.values,
                "S/R": self.ratio(REFERENCE), "S/K": self.ratio(KTEATIME),
                "target": self.target, "note": self.note}


def _number(value):
    if abs(value) >= 100:
        return f"{value:.0f}"
    if abs(value) >= 10 or value == 0:
        return f"{value:.1f}"
    return f"{value:.2f}"


def _cell(value, unit):
    if value is None:
        return "—"
    if isinstance(value, (int, float)):
        return f"{_number(value).replace('-', '−')} {unit}".rstrip()
    return str(value)


def _ratio(value):
    if value is None:
        return "—"
    return f"{value:.0f}×" if value >= 100 else f"{value:.2f}×"


def table(rows):
    """The rows as a Markdown table, the notes under it."""
    lines = ["| Figure | S | R | K | S/R | S/K | Target |", "|---|---|---|---|---|---|---|"]
    for row in rows:
        cells = [row.figure] + [_cell(row.values.get(name), row.unit)
                                for name in (PROGRAM, REFERENCE, KTEATIME)]
        cells += [_ratio(row.ratio(REFERENCE)), _ratio(row.ratio(KTEATIME)), row.target or ""]
        lines.append("| " + " | ".join(cells) + " |")
    notes = [f"- {row.figure}: {row.note}" for row in rows if row.note]
    if notes:
        lines += ["", "Notes:", ""] + notes
    return "\n".join(lines)


def write_json(path, rows, details):
    with open(path, "w") as file:
        json.dump({"rows": [row.as_dict() for row in rows], "details": details}, file, indent=2)
        file.write("\n")
