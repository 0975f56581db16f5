#!/usr/bin/env python3
"""Prints one key of the [General] section of a settings INI file, as "<key>=<value>", or
"ABSENT" when the file or the key is missing."""
import configparser
import sys


def main():
    path, key = sys.argv[1], sys.argv[2]
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    if not parser.read(path) or not parser.has_option("General", key):
        print("ABSENT")
        return 0
    print("%s=%s" % (key, parser.get("General", key)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
