"""Writes a wheel from files that are already built, with the standard
library alone.

    write_wheel.py WHEEL --summary TEXT --requires-python VERSIONS PATH=FILE...

WHEEL is the path of the wheel to write; its file name,
NAME-VERSION-PYTHON-ABI-PLATFORM.whl, gives the project's name, version and
tag. Every PATH=FILE puts FILE into the wheel at PATH. The wheel's
NAME-VERSION.dist-info gets METADATA, WHEEL and a RECORD that lists every file
with its SHA-256 and size. Entries carry a fixed time stamp, so that the same
files give the same wheel.
"""

import argparse
import base64
import csv
import hashlib
import io
import os
import stat
import sys
import zipfile

FIXED_TIME = (1980, 1, 1, 0, 0, 0)


def record_hash(data):
    digest = hashlib.sha256(data).digest()
    return "sha256=" + base64.urlsafe_b64encode(digest).rstrip(b"=").decode()


def entry(path, mode):
    info = zipfile.ZipInfo(path, FIXED_TIME)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = (stat.S_IFREG | mode) << 16
    return info


def main(argv):
    parser = argparse.ArgumentParser(description="Writes a wheel from built files.")
    parser.add_argument("wheel")
    parser.add_argument("--summary", required=True)
    parser.add_argument("--requires-python", required=True)
    parser.add_argument("files", nargs="+", metavar="PATH=FILE")
    args = parser.parse_args(argv)

    stem = os.path.basename(args.wheel)
    parts = stem[:-len(".whl")].split("-") if stem.endswith(".whl") else []
    if len(parts) != 5:
        parser.error(f"{stem} is not named NAME-VERSION-PYTHON-ABI-PLATFORM.whl")
    name, version, python_tag, abi_tag, platform_tag = parts
    dist_info = f"{name}-{version}.dist-info"

    contents = []
    for argument in args.files:
        path, separator, source = argument.partition("=")
        if not separator or not path or not source:
            parser.error(f"{argument} is not PATH=FILE")
        with open(source, "rb") as file:
            data = file.read()
        executable = os.stat(source).st_mode & stat.S_IXUSR
        contents.append((path, data, 0o755 if executable else 0o644))

    metadata = (f"Metadata-Version: 2.1\nName: {name}\nVersion: {version}\n"
                f"Summary: {args.summary}\nRequires-Python: {args.requires_python}\n")
    wheel = (f"Wheel-Version: 1.0\nGenerator: {os.path.basename(__file__)}\n"
             f"Root-Is-Purelib: false\nTag: {python_tag}-{abi_tag}-{platform_tag}\n")
    contents.append((f"{dist_info}/METADATA", metadata.encode(), 0o644))
    contents.append((f"{dist_info}/WHEEL", wheel.encode(), 0o644))

    record = io.StringIO()
    writer = csv.writer(record, lineterminator="\n")
    for path, data, _ in contents:
        writer.writerow([path, record_hash(data), len(data)])
    writer.writerow([f"{dist_info}/RECORD", "", ""])
    contents.append((f"{dist_info}/RECORD", record.getvalue().encode(), 0o644))

    os.makedirs(os.path.dirname(os.path.abspath(args.wheel)), exist_ok=True)
    partial = args.wheel + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        for path, data, mode in contents:
            archive.writestr(entry(path, mode), data)
    os.replace(partial, args.wheel)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
