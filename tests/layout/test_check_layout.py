#!/usr/bin/env python3
"""The layering check fails on planted includes: each case copies app/ into a scratch folder, adds one
include line to one file, runs check_layout.py on the copy and expects it to name that file and rule.
The unchanged copy must pass.

    test_check_layout.py APP_DIR --repo REPO_DIR --qt-include QT_INCLUDE_ROOT
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, 'check_layout.py')

# (file under app/, planted line, expected text of the report; None: the check still passes)
CASES = [
    ('services/document_store.cpp', '#include <QtWidgets/QWidget>', 'Qt Widgets or Qt Gui'),
    ('services/api_service.h', '#include <QWidget>', 'Qt Widgets or Qt Gui'),
    ('models/scan_category.h', '#include <QImage>', 'Qt Widgets or Qt Gui'),
    ('services/pdf/src/pdf_engine.cpp', '#include <QtGui/QPainter>', 'Qt Widgets or Qt Gui'),
    ('services/net/http_transport.cpp', '#include <toolkit/button.h>', 'toolkit header'),
    ('services/update_service.cpp', '#include "screens/home_page.h"', 'header of the screens'),
    ('services/settings.cpp', '#include "auth.h"', 'header of the screens'),
    ('services/platform.cpp', '#include "desktop/desktop_platform.h"', 'of desktop/'),
    ('models/date_time.cpp', '#include "services/settings.h"', 'only models/'),
    ('screens/home_page.cpp', '#include "services/pdf/src/pdf_files.h"', 'not its src/, text/ or zip/'),
    ('auth.cpp', '#include "services/pdf/text/pdf_text_extractor.h"', 'not its src/, text/ or zip/'),
    ('services/pdf_tools_service.cpp', '#include "services/pdf/src/pdf_source.h"', 'not its src/, text/ or zip/'),
    ('services/document_store.cpp', '#include "services/pdf/zip/pdf_zip_archive.h"', 'not its src/, text/ or zip/'),
    ('screens/home_page.cpp', '#include "account_sheet.h"', 'spelled by its path under app/'),
    ('services/api_service.cpp', '#include "net/http_transport.h"', 'spelled by its path under app/'),
    ('screens/account_sheet.cpp', '#include "../auth.h"', 'spelled by its path under app/'),
    ('services/pdf_tools_service.cpp', '#include "pdf_files.h"', 'spelled by its path under app/'),
    ('main.cpp', '#include <windows.h>', 'host/ or platform/win32'),
    ('screens/home_page.cpp', '#include "host/host_window.h"', 'host/ or platform/win32'),
    ('screens/home_page.cpp', '#include "pdf_tools_page.h"', "no header of app/'s top"),
    ('screens/account_sheet.h', '#include "auth.h"', "no header of app/'s top"),
    ('desktop/desktop_platform.cpp', '#include "screens/home_page.h"', 'desktop/ includes no header of the screens'),
    ('desktop/desktop_platform.h', '#include "update_dialog.h"', 'desktop/ includes no header of the screens'),
    # What the rules allow.
    ('main.cpp', '#include "screens/home_page.h"', None),
    ('screens/home_page.cpp', '#include "screens/document_page.h"', None),
    ('desktop/desktop_platform.cpp', '#include "services/settings.h"', None),
    ('screens/home_page.cpp', '#include <QtWidgets/QWidget>', None),
    ('services/pdf_tools_service.cpp', '#include "pdf/pdf_engine.h"', None),
    ('services/pdf/src/pdf_engine.cpp', '#include "pdf_text_extractor.h"', None),
    ('services/pdf/src/pdf_engine.cpp', '#include "pdf_zip_archive.h"', None),
    ('services/api_service.cpp', '#include <QtConcurrent/QtConcurrentRun>', None),
]


def run_checker(app_dir, repo, qt_include):
    return subprocess.run([sys.executable, CHECKER, app_dir, '--repo', repo, '--qt-include', qt_include],
                          capture_output=True, text=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('app_dir')
    parser.add_argument('--repo', required=True)
    parser.add_argument('--qt-include', required=True)
    arguments = parser.parse_args()

    failures = []
    with tempfile.TemporaryDirectory(prefix='plivora-layout-') as scratch:
        copy = os.path.join(scratch, 'app')
        shutil.copytree(arguments.app_dir, copy)
        clean = run_checker(copy, arguments.repo, arguments.qt_include)
        if clean.returncode != 0:
            failures.append('the unchanged tree fails:\n' + clean.stdout + clean.stderr)
        for relative, line, expected in CASES:
            path = os.path.join(copy, relative)
            with open(path, encoding='utf-8') as source:
                original = source.read()
            with open(path, 'w', encoding='utf-8') as source:
                source.write(original + '\n' + line + '\n')
            try:
                result = run_checker(copy, arguments.repo, arguments.qt_include)
            finally:
                with open(path, 'w', encoding='utf-8') as source:
                    source.write(original)
            case = f'{relative} + {line}'
            if expected is None:
                if result.returncode != 0:
                    failures.append(f'{case}: refused, but the rules allow it:\n{result.stdout}')
                continue
            reported = [text for text in result.stdout.splitlines() if text.startswith(relative + ':')]
            if result.returncode != 1:
                failures.append(f'{case}: the check exited with {result.returncode}, not 1')
            elif len(reported) != 1 or expected not in reported[0]:
                failures.append(f'{case}: expected one report with "{expected}", got:\n{result.stdout}')
            else:
                print(f'PASS {case}: {reported[0]}')

    for failure in failures:
        print('FAIL ' + failure)
    print(f'{len(CASES) - len(failures)}/{len(CASES)} planted cases as expected, '
          f'{"clean tree passes" if not any(f.startswith("the unchanged") for f in failures) else ""}')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
