#!/usr/bin/env python3
"""Checks a multi-file Windows Package Manager manifest against the manifest schema's rules:
the fields each file must have, their patterns and values, and that the files agree with each
other, with the release's version and with the installer's SHA-256.

    check_winget_manifest.py FOLDER MSI VERSION

Exits 0 when the manifest is sound, else 1 with one line per fault."""
import hashlib
import os
import re
import subprocess
import sys

import yaml

MANIFEST_VERSION = "1.6.0"
IDENTIFIER = r"^[^\.\s\\/:\*\?\"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?\"<>\|\x01-\x1f]{1,32}){1,7}$"
VERSION = r"^[^\\/:\*\?\"<>\|\x01-\x1f]+$"
SCHEMA_VERSION = r"^(0|[1-9][0-9]{0,4})(\.(0|[1-9][0-9]{0,4})){2}$"
LOCALE = r"^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$"
URL = r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$"
SHA256 = r"^[A-Fa-f0-9]{64}$"
GUID = r"^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$"

# The required fields of each file of the multi-file form (schema 1.6.0).
REQUIRED = {
    "version": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"],
    "installer": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"],
    "defaultLocale": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName",
                      "License", "ShortDescription", "ManifestType", "ManifestVersion"],
}
INSTALLER_REQUIRED = ["Architecture", "InstallerUrl", "InstallerSha256"]
ARCHITECTURES = {"x86", "x64", "arm", "arm64", "neutral"}
INSTALLER_TYPES = {"msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa", "portable"}
SCOPES = {"user", "machine"}
# Lengths the default-locale schema allows.
LENGTHS = {"Publisher": (2, 256), "PackageName": (2, 256), "License": (3, 512), "ShortDescription": (3, 256)}


def msi_properties(msi):
    """The Property table of an installer package, read with msitools' msiinfo."""
    table = subprocess.run(["msiinfo", "export", msi, "Property"], capture_output=True, text=True).stdout
    return dict(line.rstrip("\r").split("\t", 1) for line in table.splitlines() if "\t" in line)


def check(folder, msi, version):
    faults = []
    files = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), encoding="utf-8") as stream:
            document = yaml.safe_load(stream)
        if not isinstance(document, dict):
            faults.append(f"{name}: not a mapping")
            continue
        kind = document.get("ManifestType")
        if kind not in REQUIRED:
            faults.append(f"{name}: ManifestType {kind!r} is not one of {sorted(REQUIRED)}")
            continue
        if kind in files:
            faults.append(f"{name}: a second {kind} manifest")
        files[kind] = (name, document)
    for kind in REQUIRED:
        if kind not in files:
            faults.append(f"no {kind} manifest")
    if faults:
        return faults

    def need(name, document, field, pattern=None, values=None):
        value = document.get(field)
        if value is None or value == "":
            faults.append(f"{name}: {field} is missing")
        elif pattern and not re.match(pattern, str(value)):
            faults.append(f"{name}: {field} {value!r} does not match {pattern}")
        elif values and value not in values:
            faults.append(f"{name}: {field} {value!r} is not one of {sorted(values)}")
        return value

    identifier = files["version"][1].get("PackageIdentifier")
    for kind, (name, document) in files.items():
        for field in REQUIRED[kind]:
            need(name, document, field)
        need(name, document, "PackageIdentifier", IDENTIFIER)
        need(name, document, "PackageVersion", VERSION)
        need(name, document, "ManifestVersion", SCHEMA_VERSION)
        if document.get("PackageIdentifier") != identifier:
            faults.append(f"{name}: PackageIdentifier differs from the version manifest's {identifier!r}")
        if str(document.get("PackageVersion")) != version:
            faults.append(f"{name}: PackageVersion {document.get('PackageVersion')!r} is not {version!r}")
        if document.get("ManifestVersion") != MANIFEST_VERSION:
            faults.append(f"{name}: ManifestVersion is not {MANIFEST_VERSION}")
        expected = f"{identifier}.yaml" if kind == "version" else (
            f"{identifier}.installer.yaml" if kind == "installer" else
            f"{identifier}.locale.{document.get('PackageLocale')}.yaml")
        if name != expected:
            faults.append(f"{name}: a {kind} manifest is named {expected}")

    name, document = files["version"]
    default_locale = need(name, document, "DefaultLocale", LOCALE)
    name, document = files["defaultLocale"]
    if document.get("PackageLocale") != default_locale:
        faults.append(f"{name}: PackageLocale is not the DefaultLocale {default_locale!r}")
    for field, (shortest, longest) in LENGTHS.items():
        value = str(document.get(field, ""))
        if value and not shortest <= len(value) <= longest:
            faults.append(f"{name}: {field} is not {shortest} to {longest} characters long")

    name, document = files["installer"]
    installers = document.get("Installers")
    if not isinstance(installers, list) or not installers:
        faults.append(f"{name}: Installers is not a list of at least one installer")
        return faults
    with open(msi, "rb") as stream:
        msi_sha256 = hashlib.sha256(stream.read()).hexdigest()
    properties = msi_properties(msi)
    for index, installer in enumerate(installers):
        where = f"{name}: Installers[{index}]"
        if not isinstance(installer, dict):
            faults.append(f"{where} is not a mapping")
            continue
        for field in INSTALLER_REQUIRED:
            need(where, installer, field)
        need(where, installer, "Architecture", values=ARCHITECTURES)
        need(where, installer, "InstallerUrl", URL)
        sha256 = need(where, installer, "InstallerSha256", SHA256)
        if sha256 and str(sha256).lower() != msi_sha256:
            faults.append(f"{where}: InstallerSha256 is not the SHA-256 of {os.path.basename(msi)}")
        installer_type = installer.get("InstallerType", document.get("InstallerType"))
        if installer_type not in INSTALLER_TYPES:
            faults.append(f"{where}: InstallerType {installer_type!r} (here or at the root) is not one of "
                          f"{sorted(INSTALLER_TYPES)}")
        scope = installer.get("Scope", document.get("Scope"))
        if scope is not None and scope not in SCOPES:
            faults.append(f"{where}: Scope {scope!r} is not one of {sorted(SCOPES)}")
        # Optional, but what the package manager tells an installed copy by: it must be the package's.
        if "ProductCode" in installer:
            code = need(where, installer, "ProductCode", GUID)
            if code and code != properties.get("ProductCode"):
                faults.append(f"{where}: ProductCode {code!r} is not the package's {properties.get('ProductCode')!r}")
        for entry in installer.get("AppsAndFeaturesEntries") or []:
            code = need(f"{where}: AppsAndFeaturesEntries", entry, "UpgradeCode", GUID)
            if code and code != properties.get("UpgradeCode"):
                faults.append(f"{where}: UpgradeCode {code!r} is not the package's {properties.get('UpgradeCode')!r}")
        if not str(installer.get("InstallerUrl", "")).endswith("/" + os.path.basename(msi)):
            faults.append(f"{where}: InstallerUrl does not name {os.path.basename(msi)}")
    return faults


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    found = check(*sys.argv[1:])
    for fault in found:
        print(fault, file=sys.stderr)
    sys.exit(1 if found else 0)
