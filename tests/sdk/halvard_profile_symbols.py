#!/usr/bin/env python3
"""The Halvard build of the SDK carries no module firmware file, module configuration, TFTP,
CRC-32 or routing code, its device browse no re-resolve and its SDP reader no media title or
keyword test. Usage: halvard_profile_symbols.py --absent ARCHIVE... --present ARCHIVE...
Every archive after --absent must have no such symbol (defined or used); every archive after
--present must have some, which shows that nm's output is read at all."""
import re
import subprocess
import sys

PATTERN = re.compile(r"\b(ovk_|mc_buffer|module_config_|lib_crc32_|zup_tftp_|nb_browse_device_reresolve|"
                     r"nb_browse_reresolve_device_on_network|sdp_type_media_title_parser|scan_for_keywords|"
                     r"ngcp_|crcp_|nrm_(?!split_subscription)|nr_device|nr_handle|orvik_sdp_)")


def symbols(archive):
    out = subprocess.run(["nm", "-C", archive], check=True, capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if PATTERN.search(line)]


def main():
    mode = None
    failed = False
    for arg in sys.argv[1:]:
        if arg in ("--absent", "--present"):
            mode = arg
            continue
        found = symbols(arg)
        if mode == "--absent" and found:
            print("%s carries %d symbols it must not, e.g. %s" % (arg, len(found), found[0]))
            failed = True
        if mode == "--present" and not found:
            print("%s shows none of the symbols" % arg)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
