#!/usr/bin/env python3
"""Counts the results in test reports: JUnit-style XML (CTest's --output-junit,
GoogleTest's --gtest_output=xml) or TAP (node's test runner).

    count-results.py xml|tap FILE...

Prints "PASSED FAILED SKIPPED" on the first line and the distinct reasons
given for skipped tests, joined by "; ", on the second (empty if none).
A missing or unreadable report counts as one failure: it means the runner
did not finish."""
import re
import sys
import xml.etree.ElementTree as ET


def count_xml(path, totals, reasons):
    root = ET.parse(path).getroot()
    for case in root.iter('testcase'):
        skipped = case.find('skipped')
        if case.find('failure') is not None or case.find('error') is not None or case.get('status') == 'fail':
            totals[1] += 1
        elif skipped is not None or case.get('result') == 'skipped' or case.get('status') in ('notrun', 'disabled'):
            totals[2] += 1
            message = (skipped.get('message') if skipped is not None else '') or ''
            # CTest gives only the rule that matched; the reason is then in
            # the test's own output, on the line after GoogleTest's "Skipped".
            output = case.findtext('system-out') or ''
            m = re.search(r':\d+: Skipped\n(.+)', output)
            if m:
                message = m.group(1)
            # GoogleTest puts "file:line" before the reason.
            message = re.sub(r'^\S+:\d+\s*', '', message.strip()).strip()
            if message:
                reasons.append(message.splitlines()[-1])
        else:
            totals[0] += 1


def count_tap(path, totals, reasons):
    summary = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            m = re.match(r'^# (pass|fail|cancelled|skipped|todo) (\d+)\s*$', line)
            if m:
                summary[m.group(1)] = int(m.group(2))
            m = re.match(r'^\s*ok \d+ - .*# SKIP\s*(.*)$', line)
            if m and m.group(1).strip():
                reasons.append(m.group(1).strip())
    if 'pass' not in summary:
        raise ValueError('no summary')
    totals[0] += summary['pass'] + summary.get('todo', 0)
    totals[1] += summary.get('fail', 0) + summary.get('cancelled', 0)
    totals[2] += summary.get('skipped', 0)


def main():
    kind, paths = sys.argv[1], sys.argv[2:]
    totals, reasons = [0, 0, 0], []
    for path in paths:
        try:
            (count_xml if kind == 'xml' else count_tap)(path, totals, reasons)
        except (OSError, ET.ParseError, ValueError):
            totals[1] += 1
    print(*totals)
    print('; '.join(dict.fromkeys(reasons)))


main()
