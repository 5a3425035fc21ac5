#!/usr/bin/env python3
"""Acceptance run: writes VR source movies independently of the project, flattens each
with pxflatten and checks the result with an independent reader and with ffmpeg."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import check  # noqa: E402
import fixtures  # noqa: E402
import tour  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--pxflatten', required=True)
    ap.add_argument('--keep', help='leave the movies in this folder')
    ap.add_argument('--only', help='run only fixtures whose name contains this')
    args = ap.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix='px-accept-')
    os.makedirs(work, exist_ok=True)
    failures = 0
    try:
        for fx in fixtures.all_fixtures():
            if args.only and args.only not in fx.name:
                continue
            src = os.path.join(work, fx.name + '.mov')
            with open(src, 'wb') as fp:
                fp.write(fx.movie.bytes())
            runs = [('--no-preview', False)]
            if fx.kind in ('vrp2', 'vrp1'):
                runs.append(('', True))
            if fx.again:
                runs.append(('', 'again'))
            for option, preview in runs:
                if preview == 'again':  # the flattened movie, flattened once more
                    src = out
                out = os.path.join(work, fx.name + ('-' + str(preview) if preview else '') + '-flat.mov')
                # --force: a flattened movie is otherwise left as it is.
                cmd = [args.pxflatten, '--quiet'] + (['--force'] if preview == 'again' else []) + \
                      ([option] if option else []) + [src, out]
                p = subprocess.run(cmd, capture_output=True, text=True)
                label = '%s %s' % (fx.name, {False: 'without preview', True: 'with preview',
                                             'again': 'flattened again'}[preview])
                if p.returncode != 0:
                    problems = ['pxflatten exit %d: %s' % (p.returncode, (p.stderr or p.stdout).strip())]
                else:
                    try:
                        problems = check.check(src, out, fx.kind, bool(preview))
                    except Exception as e:  # an unreadable output is a failure, not a crash of the run
                        problems = ['checker could not read the result: %r' % e]
                print('%s %s' % ('FAIL' if problems else 'ok  ', label))
                for msg in problems:
                    print('      ' + msg)
                failures += bool(problems)
        if not args.only or args.only in 'tour':
            src, out = os.path.join(work, 'tour.mov'), os.path.join(work, 'tour-flat.mov')
            with open(src, 'wb') as fp:
                fp.write(tour.tour_movie().bytes())
            p = subprocess.run([args.pxflatten, '--quiet', src, out], capture_output=True, text=True)
            if p.returncode != 0:
                problems = ['pxflatten exit %d: %s' % (p.returncode, (p.stderr or p.stdout).strip())]
            else:
                try:
                    problems = tour.check_tour(src, out)
                except Exception as e:
                    problems = ['checker could not read the result: %r' % e]
            print('%s tour of four panoramas' % ('FAIL' if problems else 'ok  '))
            for msg in problems:
                print('      ' + msg)
            failures += bool(problems)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
