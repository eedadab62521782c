#!/usr/bin/env python3
"""Writes a zip that two builds write byte for byte alike.

  reproducible_zip.py OUT DIR RELEASE_DATE [FILE...]

zips the FILEs (paths relative to DIR; without them, every file under DIR) in
sorted order, each dated at RELEASE_DATE (YYYY-MM-DD) 12:00, or at
SOURCE_DATE_EPOCH (UTC) where that is set, with mode 644 (755 for a file its
owner may run; a symbolic link is kept as one) and no extra fields: nothing of
the file's own times, owner or of the machine that zips it. (libarchive, behind cmake -E tar and CPack's ZIP
generator, stores each file's access and change times as well.)
"""
# SPDX-License-Identifier: MIT
import datetime
import os
import sys
import zipfile


def when(release_date):
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch:
        moment = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc)
    else:
        moment = datetime.datetime.strptime(release_date + " 12:00:00", "%Y-%m-%d %H:%M:%S")
    return max(moment.timetuple()[:6], (1980, 1, 1, 0, 0, 0))  # a zip's dates begin in 1980


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    out, directory, release_date, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    if not names:
        names = [os.path.relpath(os.path.join(top, name), directory)
                 for top, dirs, files in os.walk(directory)
                 for name in files + [d for d in dirs if os.path.islink(os.path.join(top, d))]]
    date_time = when(release_date)
    partial = out + ".part"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
        for name in sorted(n.replace(os.sep, "/") for n in names):
            path = os.path.join(directory, name)
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = 3  # Unix: the modes below are Unix modes
            info.compress_type = zipfile.ZIP_DEFLATED
            if os.path.islink(path):
                info.external_attr = 0o120777 << 16
                data = os.readlink(path).encode()
            else:
                info.external_attr = (0o100755 if os.stat(path).st_mode & 0o100 else 0o100644) << 16
                with open(path, "rb") as f:
                    data = f.read()
            z.writestr(info, data, compresslevel=9)
    os.replace(partial, out)


if __name__ == "__main__":
    main()
