#!/usr/bin/env python3
"""Check the network documents shown by the document viewer.

data/corvo.txt (network policy) and data/bases.txt (echo list) are written by
hand. The viewer shows them as code page 437 text in an 80-column window, so
each file must be plain CP437 bytes with DOS line ends:

  - every line ends in CR LF, including the last; no lone CR or LF
  - no line longer than 80 characters (79 or less is preferred: a warning)
  - no tabs and no other bytes below 20h apart from CR and LF (no Ctrl+Z)
  - no UTF-8 multi-byte sequences (box drawing must be the single CP437 byte)
  - enough lines, and for the echo list enough echo entries

Prints the counts for each file and exits 1 if any rule is broken.
Usage: check_documents.py [--self-test] [DATA_DIR]   (default: ../data)
Standard library only.
"""

from __future__ import annotations

import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

MAX_COLUMNS = 80
PREFERRED_COLUMNS = 79

# An echo entry starts at column 2 with its tag, then padding, then the title.
ECHO_ENTRY = re.compile(rb"^ ([A-Z][A-Z0-9]*[._][A-Z0-9_.]+) {2,}\S")

# UTF-8 multi-byte sequence: a lead byte followed by the right number of
# continuation bytes. CP437 box drawing (B0h-DFh) is followed by ASCII or by
# another lead byte, so genuine CP437 text does not match this.
UTF8_SEQUENCE = re.compile(
    rb"[\xC2-\xDF][\x80-\xBF]"
    rb"|[\xE0-\xEF][\x80-\xBF]{2}"
    rb"|[\xF0-\xF4][\x80-\xBF]{3}"
)


@dataclass(frozen=True)
class Document:
    name: str
    min_lines: int
    min_echoes: int = 0


DOCUMENTS = (
    Document("corvo.txt", min_lines=100),
    Document("bases.txt", min_lines=60, min_echoes=40),
)


@dataclass
class Report:
    lines: int = 0
    longest: int = 0
    high_bytes: int = 0
    echoes: int = 0
    errors: list[str] = field(default_factory=list)
    warnings: list[str] = field(default_factory=list)


def check_bytes(data: bytes, doc: Document) -> Report:
    report = Report()
    if not data:
        report.errors.append("file is empty")
        return report
    if not data.endswith(b"\r\n"):
        report.errors.append("last line does not end in CR LF")

    # Split on LF only so that a stray CR stays visible inside its line.
    raw_lines = data.split(b"\n")
    if raw_lines[-1] == b"":
        raw_lines.pop()
    report.lines = len(raw_lines)

    for number, raw in enumerate(raw_lines, start=1):
        ended_by_lf = number < len(raw_lines) or data.endswith(b"\n")
        if ended_by_lf and not raw.endswith(b"\r"):
            report.errors.append(f"line {number}: LF without CR")
        text = raw[:-1] if raw.endswith(b"\r") else raw
        if b"\r" in text:
            report.errors.append(f"line {number}: CR without LF")
        if b"\t" in text:
            report.errors.append(f"line {number}: tab")
        controls = sorted({b for b in text if b < 0x20 and b not in (0x09, 0x0D)})
        if controls:
            listed = ", ".join(f"{b:02X}h" for b in controls)
            report.errors.append(f"line {number}: control byte {listed}")
        if UTF8_SEQUENCE.search(text):
            report.errors.append(f"line {number}: UTF-8 multi-byte sequence")
        width = len(text)
        report.longest = max(report.longest, width)
        if width > MAX_COLUMNS:
            report.errors.append(f"line {number}: {width} columns")
        elif width > PREFERRED_COLUMNS:
            report.warnings.append(f"line {number}: exactly {width} columns")
        if text != text.rstrip(b" "):
            report.warnings.append(f"line {number}: trailing spaces")
        report.high_bytes += sum(1 for b in text if b >= 0x80)
        if ECHO_ENTRY.match(text):
            report.echoes += 1

    if report.lines < doc.min_lines:
        report.errors.append(f"only {report.lines} lines, need {doc.min_lines}")
    if report.echoes < doc.min_echoes:
        report.errors.append(f"only {report.echoes} echoes, need {doc.min_echoes}")
    return report


def self_test() -> int:
    """Each broken fixture must trip exactly the rule it was built to break."""
    plain = Document("fixture", min_lines=1)
    listing = Document("fixture", min_lines=1, min_echoes=2)
    good = b"Line one\r\n\xc4\xc4\xcd\xcd rule\r\n"
    entries = b" CORVO.GENERAL    General\r\n CN_SYSOP   Sysops\r\n +CORVO.X  add\r\n"
    cases = [
        (good, plain, None),
        (b"", plain, "empty"),
        (b"one\r\ntwo", plain, "last line"),
        (b"one\ntwo\r\n", plain, "LF without CR"),
        (b"one\rtwo\r\n", plain, "CR without LF"),
        (b"a\tb\r\n", plain, "tab"),
        (b"end\x1a\r\n", plain, "control byte 1Ah"),
        (b"\xe2\x94\x80 rule\r\n", plain, "UTF-8"),
        (b"x" * 81 + b"\r\n", plain, "81 columns"),
        (b"x" * 80 + b"\r\n", plain, None),
        (b"one\r\n", Document("fixture", min_lines=2), "only 1 lines"),
        (entries, listing, None),
        (entries[:27], listing, "only 1 echoes"),
    ]
    failures = 0
    for data, doc, expected in cases:
        errors = check_bytes(data, doc).errors
        if expected is None:
            ok = not errors
        else:
            ok = len(errors) == 1 and expected in errors[0]
        if not ok:
            failures += 1
            print(f"self-test FAILED for {data[:30]!r}: expected {expected!r}, got {errors}")
    if check_bytes(b"x" * 80 + b"\r\n", plain).warnings == []:
        failures += 1
        print("self-test FAILED: an 80-column line gave no warning")
    if check_bytes(entries, listing).echoes != 2:
        failures += 1
        print("self-test FAILED: echo entries miscounted")
    print("self-test:", "FAILED" if failures else f"{len(cases) + 2} checks passed")
    return 1 if failures else 0


def main(argv: list[str]) -> int:
    if argv[1:2] == ["--self-test"]:
        return self_test()
    data_dir = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parent.parent / "data"
    failed = False
    for doc in DOCUMENTS:
        path = data_dir / doc.name
        try:
            data = path.read_bytes()
        except OSError as error:
            print(f"{path}: cannot read ({error.strerror})")
            failed = True
            continue
        report = check_bytes(data, doc)
        summary = (f"{path}: {report.lines} lines, {len(data)} bytes, longest line "
                   f"{report.longest}, {report.high_bytes} CP437 bytes >= 80h")
        if doc.min_echoes:
            summary += f", {report.echoes} echoes"
        print(summary)
        for warning in report.warnings:
            print(f"  warning: {warning}")
        for error in report.errors:
            print(f"  ERROR: {error}")
        failed = failed or bool(report.errors)
    print("FAILED" if failed else "OK")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
