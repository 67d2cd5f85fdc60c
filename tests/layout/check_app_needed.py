#!/usr/bin/env python3
"""data/app.so (or the PDF worker's executable) needs none of the PDF engine's libraries: the dynamic
section of the built binary lists no qpdf, Poppler, libzip, libpng, libdeflate or Tesseract (they belong
to the worker's modules and the plug-ins).

    check_app_needed.py APP_SO --control JOBS_MODULE

The control is a binary that must need qpdf (the PDF worker's jobs module): it shows that the entries
are read and the names matched, so that an unreadable file or a changed readelf output never passes.
Prints the offending entries and exits with 1 when app.so lists any, 0 otherwise, 2 when it cannot read.
"""
import argparse
import re
import subprocess
import sys

NEEDED = re.compile(r'\(NEEDED\)\s+Shared library: \[([^\]]+)\]')
# The sonames of the libraries that only the engine and the plug-ins may load.
# MuPDF is linked statically (by the text module): what it brings is named instead.
ENGINE_LIBRARIES = re.compile(r'^lib(qpdf|poppler|zip|png|deflate|tesseract|lept|mujs|gumbo|jbig2dec|openjp2)[-.0-9]',
                              re.IGNORECASE)


def needed(path):
    result = subprocess.run(['readelf', '-d', '-W', path], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f'readelf -d {path}: {result.stderr.strip()}')
    return NEEDED.findall(result.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('app_so')
    parser.add_argument('--control', required=True, help="a binary that needs qpdf (the PDF worker's jobs module)")
    arguments = parser.parse_args()
    try:
        app, control = needed(arguments.app_so), needed(arguments.control)
    except (OSError, RuntimeError) as error:
        print(f'check_app_needed: {error}', file=sys.stderr)
        return 2
    if not any(name.startswith('libQt6Core') for name in app):
        print(f'check_app_needed: no libQt6Core among the entries of {arguments.app_so}: {app}', file=sys.stderr)
        return 2
    if not any(ENGINE_LIBRARIES.match(name) for name in control):
        print(f'check_app_needed: the control {arguments.control} lists no engine library: {control}',
              file=sys.stderr)
        return 2
    offending = [name for name in app if ENGINE_LIBRARIES.match(name)]
    for name in offending:
        print(f'{arguments.app_so}: NEEDED {name}: it never links the PDF engine\'s libraries')
    if offending:
        return 1
    print(f'check_app_needed: {arguments.app_so} needs {", ".join(app)}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
