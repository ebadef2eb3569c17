#!/usr/bin/env python3
"""The release's Windows Package Manager manifest: what scripts/package writes for an installer
passes the manifest schema's rules, and the check refuses a manifest that breaks any of them.

    winget_manifest_test.py BUILD_FOLDER

Writes a GoogleTest-style report to BUILD_FOLDER/test-results/peltorine_packaging_tests.xml, as
the other test programs do, and exits non-zero on a failure."""
import os
import re
import subprocess
import sys
import tempfile
import traceback
from xml.sax.saxutils import quoteattr

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_winget_manifest  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.abspath(sys.argv[1])
VERSION = open(os.path.join(BUILD, "peltorine-version.txt")).read().strip()
IDENTIFIER = "Peltorine.Peltorine"


# A small package of its own product and upgrade codes stands in for the release's installer.
PACKAGE = """<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Stand-in" Language="1033" Version="{version}" Manufacturer="Peltorine"
           UpgradeCode="0E5B4C8D-6F1A-4F43-9D2B-3C7A1E2F4B60">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perUser"/>
    <Media Id="1" Cabinet="payload.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="LocalAppDataFolder">
        <Directory Id="INSTALLDIR" Name="Stand-in">
          <Component Id="Payload" Guid="5D0F3C41-0B52-4E7B-8C66-0A5C1D7E2B19">
            <File Id="Payload" Source="payload.txt"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Everything" Level="1"><ComponentRef Id="Payload"/></Feature>
  </Product>
</Wix>
"""


def write_manifest(work, url=None):
    """The manifest for a stand-in installer package, as scripts/package writes it."""
    msi = os.path.join(work, f"Peltorine-{VERSION}-x64.msi")
    with open(os.path.join(work, "payload.txt"), "w") as stream:
        stream.write("payload\n")
    with open(os.path.join(work, "package.wxs"), "w") as stream:
        stream.write(PACKAGE.format(version=VERSION))
    subprocess.run(["wixl", "-a", "x64", "-o", msi, "package.wxs"], cwd=work, check=True, capture_output=True)
    command = 'source "$0"; write_winget_manifest "$1" "$2" "$3" ${4:+"$4"}'
    folder = subprocess.run(["bash", "-c", command, os.path.join(ROOT, "scripts", "common.sh"), msi, VERSION,
                             os.path.join(work, "winget"), url or ""],
                            check=True, capture_output=True, text=True).stdout.strip()
    return folder, msi


def edit(folder, name, pattern, replacement):
    path = os.path.join(folder, name)
    text = open(path, encoding="utf-8").read()
    changed = re.sub(pattern, replacement, text, count=1, flags=re.M)
    assert changed != text, f"{pattern!r} is not in {name}"
    open(path, "w", encoding="utf-8").write(changed)


def test_the_manifest_of_a_release_is_sound():
    with tempfile.TemporaryDirectory() as work:
        folder, msi = write_manifest(work)
        assert folder == os.path.join(work, "winget", "manifests", "p", "Peltorine", "Peltorine", VERSION), folder
        assert sorted(os.listdir(folder)) == [f"{IDENTIFIER}.installer.yaml", f"{IDENTIFIER}.locale.en-US.yaml",
                                              f"{IDENTIFIER}.yaml"], os.listdir(folder)
        faults = check_winget_manifest.check(folder, msi, VERSION)
        assert faults == [], faults


def test_the_installer_address_is_where_the_release_is_published():
    with tempfile.TemporaryDirectory() as work:
        folder, msi = write_manifest(work, "https://example.org/releases/9")
        text = open(os.path.join(folder, f"{IDENTIFIER}.installer.yaml"), encoding="utf-8").read()
        assert f"InstallerUrl: https://example.org/releases/9/Peltorine-{VERSION}-x64.msi" in text, text
        assert check_winget_manifest.check(folder, msi, VERSION) == []


# Each row breaks one rule of the schema in one file; the check names it.
BROKEN = [
    ("version", f"{IDENTIFIER}.yaml", r"^DefaultLocale:.*\n", "", "DefaultLocale is missing"),
    ("version", f"{IDENTIFIER}.yaml", r"^PackageVersion:.*$", "PackageVersion: 0.0.1", "is not"),
    ("installer", f"{IDENTIFIER}.installer.yaml", r"^    InstallerSha256:.*\n", "", "InstallerSha256 is missing"),
    ("installer", f"{IDENTIFIER}.installer.yaml", r"(InstallerSha256: )\w+", r"\g<1>" + "A" * 64,
     "is not the SHA-256"),
    ("installer", f"{IDENTIFIER}.installer.yaml", r"^  - Architecture: x64$", "  - Architecture: amd64",
     "Architecture 'amd64' is not one of"),
    ("installer", f"{IDENTIFIER}.installer.yaml", r"^InstallerType:.*\n", "", "InstallerType None"),
    ("installer", f"{IDENTIFIER}.installer.yaml", r"InstallerUrl: https", "InstallerUrl: ftp",
     "InstallerUrl 'ftp"),
    ("installer", f"{IDENTIFIER}.installer.yaml", r"(ProductCode: )'.*'",
     r"\g<1>'{00000000-0000-0000-0000-000000000000}'", "is not the package's"),
    ("installer", f"{IDENTIFIER}.installer.yaml", r"(UpgradeCode: ')\{", r"\g<1>",
     "UpgradeCode"),
    ("defaultLocale", f"{IDENTIFIER}.locale.en-US.yaml", r"^License:.*\n", "", "License is missing"),
    ("defaultLocale", f"{IDENTIFIER}.locale.en-US.yaml", r"^Publisher:.*\n", "", "Publisher is missing"),
    ("defaultLocale", f"{IDENTIFIER}.locale.en-US.yaml", r"^PackageIdentifier:.*$",
     "PackageIdentifier: Someone.Else", "differs from the version manifest's"),
    ("defaultLocale", f"{IDENTIFIER}.locale.en-US.yaml", r"^ManifestType:.*$", "ManifestType: locale",
     "ManifestType 'locale' is not one of"),
]


def test_the_check_refuses_a_manifest_that_breaks_a_rule():
    for kind, name, pattern, replacement, expected in BROKEN:
        with tempfile.TemporaryDirectory() as work:
            folder, msi = write_manifest(work)
            edit(folder, name, pattern, replacement)
            faults = check_winget_manifest.check(folder, msi, VERSION)
            assert any(expected in fault for fault in faults), f"{kind} {pattern!r}: {faults}"


def main():
    tests = [(name, function) for name, function in globals().items() if name.startswith("test_")]
    cases, failures = [], 0
    for name, function in tests:
        try:
            function()
            cases.append(f'    <testcase name={quoteattr(name)} classname="WingetManifest" />')
        except Exception:  # noqa: BLE001 - every failure is reported as the test's own
            failures += 1
            message = traceback.format_exc()
            print(f"[  FAILED  ] WingetManifest.{name}\n{message}", file=sys.stderr)
            cases.append(f'    <testcase name={quoteattr(name)} classname="WingetManifest">\n'
                         f'      <failure message={quoteattr(message.splitlines()[-1])} />\n    </testcase>')
        else:
            print(f"[       OK ] WingetManifest.{name}")
    results = os.path.join(BUILD, "test-results")
    os.makedirs(results, exist_ok=True)
    with open(os.path.join(results, "peltorine_packaging_tests.xml"), "w", encoding="utf-8") as report:
        report.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                     f'<testsuites tests="{len(tests)}" failures="{failures}" disabled="0" errors="0" '
                     'name="AllTests">\n'
                     f'  <testsuite name="WingetManifest" tests="{len(tests)}" failures="{failures}">\n'
                     + "\n".join(cases) + "\n  </testsuite>\n</testsuites>\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
