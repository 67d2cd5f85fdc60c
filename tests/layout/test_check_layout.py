#!/usr/bin/env python3
"""The layering check fails on planted includes: each case copies app/, host/ and platform/ into a
scratch folder, adds one include line to one file, runs check_layout.py on the copy and expects it to
name that file and rule. The unchanged copy must pass.

    test_check_layout.py APP_DIR --repo REPO_DIR --qt-include QT_INCLUDE_ROOT [--poppler-include ROOT]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, 'check_layout.py')

# (file under app/, or under host/ or platform/ of the checkout, planted line, expected text of the
# report; None: the check still passes)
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
    ('screens/home_page.cpp', '#include "services/pdf/src/pdf_files.h"', 'not its src/, text/, ocr/ or zip/'),
    ('auth.cpp', '#include "services/pdf/text/pdf_text_extractor.h"', 'not its src/, text/, ocr/ or zip/'),
    ('services/pdf_tools_service.cpp', '#include "services/pdf/src/pdf_source.h"', 'not its src/, text/, ocr/ or zip/'),
    ('services/document_store.cpp', '#include "services/pdf/zip/pdf_zip_archive.h"', 'not its src/, text/, ocr/ or zip/'),
    ('screens/home_page.cpp', '#include "account_sheet.h"', 'spelled by its path under app/'),
    ('services/api_service.cpp', '#include "net/http_transport.h"', 'spelled by its path under app/'),
    ('screens/account_sheet.cpp', '#include "../auth.h"', 'spelled by its path under app/'),
    ('services/pdf_tools_service.cpp', '#include "pdf_files.h"', 'not its src/, text/, ocr/ or zip/'),
    ('main.cpp', '#include <windows.h>', 'host/ or platform/win32'),
    ('screens/home_page.cpp', '#include "host/host_window.h"', 'host/ or platform/win32'),
    # The PDF libraries stay behind the engine's boundary, quoted or not, in the interface too.
    ('screens/home_page.cpp', '#include <qpdf/QPDF.hh>', 'header of qpdf'),
    ('services/pdf_tools_service.cpp', '#include "qpdf/QPDFWriter.hh"', 'header of qpdf'),
    ('services/pdf/include/pdf/pdf_job_protocol.h', '#include <png.h>', 'header of libpng'),
    ('services/pdf/interface/pdf_output_names.cpp', '#include <zip.h>', 'header of libzip'),
    ('auth.cpp', '#include <PDFDoc.h>', 'header of Poppler'),
    ('screens/document_page.cpp', '#include <poppler-qt6.h>', 'header of Poppler'),
    ('desktop/desktop_platform.cpp', '#include <libdeflate.h>', 'header of libdeflate'),
    ('services/ocr_service.cpp', '#include <tesseract/baseapi.h>', 'header of Tesseract'),
    ('services/pdf/interface/pdf_error.cpp', '#include <tesseract/baseapi.h>', 'header of Tesseract'),
    ('services/pdf_tools_service.cpp', '#include <leptonica/allheaders.h>', 'header of Leptonica'),
    ('screens/home_page.cpp', '#include <allheaders.h>', 'header of Leptonica'),
    ('services/pdf_tools_service.cpp', '#include "services/pdf/ocr/pdf_ocr_recogniser.h"',
     'not its src/, text/, ocr/ or zip/'),
    ('platform/engine/src/engine_api.cpp', '#include "pdf_ocr_recogniser.h"', 'its own headers'),
    ('host/main.cpp', '#include <qpdf/QPDF.hh>', 'header of qpdf'),
    ('platform/toolkit/src/app_bar.cpp', '#include <poppler-qt6.h>', 'header of Poppler'),
    ('screens/document_page.cpp', '#include <mupdf/fitz.h>', 'header of MuPDF'),
    ('services/pdf/include/pdf/pdf_job_protocol.h', '#include "mupdf/pdf.h"', 'header of MuPDF'),
    ('host/main.cpp', '#include <mupdf/fitz.h>', 'header of MuPDF'),
    ('screens/home_page.cpp', '#include "pdf_tools_page.h"', "no header of app/'s top"),
    ('screens/account_sheet.h', '#include "auth.h"', "no header of app/'s top"),
    ('desktop/desktop_platform.cpp', '#include "screens/home_page.h"', 'desktop/ includes no header of the screens'),
    ('desktop/desktop_platform.h', '#include "update_dialog.h"', 'desktop/ includes no header of the screens'),
    # What the rules allow.
    ('main.cpp', '#include "screens/home_page.h"', None),
    ('screens/home_page.cpp', '#include "screens/document_page.h"', None),
    ('desktop/desktop_platform.cpp', '#include "services/settings.h"', None),
    ('screens/home_page.cpp', '#include <QtWidgets/QWidget>', None),
    ('services/pdf_tools_service.cpp', '#include "pdf/pdf_engine.h"', 'not its src/, text/, ocr/ or zip/'),
    ('screens/home_page.cpp', '#include <pdf_engine.h>', 'only the PDF engine includes its own headers'),
    ('platform/engine/src/engine_api.cpp', '#include "pdf_text_module.h"', 'its own headers'),
    ('platform/plugins/printing/printing_plugin.cpp', '#include "pdf_worker_job.h"', 'its own headers'),
    ('services/pdf/src/pdf_engine.cpp', '#include "pdf_text_extractor.h"', None),
    ('services/pdf/src/pdf_engine.cpp', '#include "pdf_zip_archive.h"', None),
    ('services/api_service.cpp', '#include <QtConcurrent/QtConcurrentRun>', None),
    ('services/pdf/src/pdf_engine.cpp', '#include <zip.h>', None),
    ('services/pdf/worker/pdf_worker_job.cpp', '#include <PDFDoc.h>', None),
    ('platform/plugins/printing/pdf_rasterizer.cpp', '#include <qpdf/QPDF.hh>', None),
    ('platform/plugins/printing/raster_document.cpp', '#include <mupdf/fitz.h>', None),
    ('services/pdf/text/pdf_text_extractor.cpp', '#include <mupdf/fitz.h>', None),
    ('services/pdf/ocr/pdf_ocr_recogniser.cpp', '#include <tesseract/baseapi.h>', None),
    ('services/pdf/ocr/pdf_ocr_recogniser.cpp', '#include <leptonica/allheaders.h>', None),
    ('services/pdf/src/pdf_recognition.cpp', '#include "pdf_ocr_recogniser.h"', None),
]


def run_checker(app_dir, repo, qt_include, poppler_include):
    return subprocess.run([sys.executable, CHECKER, app_dir, '--repo', repo, '--qt-include', qt_include,
                           '--poppler-include', poppler_include], capture_output=True, text=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('app_dir')
    parser.add_argument('--repo', required=True)
    parser.add_argument('--qt-include', required=True)
    parser.add_argument('--poppler-include', default='/usr/include/poppler')
    arguments = parser.parse_args()
    includes = (arguments.qt_include, arguments.poppler_include)

    failures = []
    with tempfile.TemporaryDirectory(prefix='plivora-layout-') as scratch:
        copy = os.path.join(scratch, 'app')
        shutil.copytree(arguments.app_dir, copy)
        # host/ and platform/ are checked too: the copy stands for the checkout.
        for top in ('host', 'platform'):
            shutil.copytree(os.path.join(arguments.repo, top), os.path.join(scratch, top))
        clean = run_checker(copy, scratch, *includes)
        if clean.returncode != 0:
            failures.append('the unchanged tree fails:\n' + clean.stdout + clean.stderr)
        for relative, line, expected in CASES:
            path = os.path.join(scratch if relative.startswith(('host/', 'platform/')) else copy, relative)
            with open(path, encoding='utf-8') as source:
                original = source.read()
            with open(path, 'w', encoding='utf-8') as source:
                source.write(original + '\n' + line + '\n')
            try:
                result = run_checker(copy, scratch, *includes)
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
