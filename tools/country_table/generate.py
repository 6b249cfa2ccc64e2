#!/usr/bin/python3
"""Writes app/core/utils/country/country_records.cpp, the built-in country table.

Run by hand on a Debian machine with the packages iso-codes, tzdata and locales
(the glibc locale sources under /usr/share/i18n/locales); the build never runs it
and uses the committed output.

    python3 tools/country_table/generate.py [output.cpp]

Inputs:
- countries.tsv beside this script: the table's rows in order, three-letter code
  and English name as the table spells them;
- iso-codes: two-letter and numeric codes, other spellings, the country names in
  the table's languages (the short common name where there is one), currency and
  language names;
- tzdata (zone.tab and the compiled zones): standard UTC offsets per country;
- glibc locale sources: calling codes, currencies and languages per country.
Keys with no source on a Debian machine (area, capital, borders, population, ...)
are left out or empty; nothing reads them but the record reader's kind checks.
"""

import datetime
import functools
import gettext
import json
import os
import re
import sys
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
DEFAULT_OUTPUT = os.path.join(ROOT, "app", "core", "utils", "country", "country_records.cpp")

ISO_CODES = "/usr/share/iso-codes/json"
LOCALE_DIR = "/usr/share/locale"
GLIBC_LOCALES = "/usr/share/i18n/locales"
ZONE_TAB = "/usr/share/zoneinfo/zone.tab"

TWELVE = ["br", "de", "es", "fa", "fr", "hr", "it", "ja", "nl", "pt", "hu", "ar"]


def without(*dropped):
    return [lang for lang in TWELVE if lang not in dropped]


# Records whose languages differ from the usual twelve.
LANGUAGES = {
    **{code: TWELVE + ["pl"] for code in ("AFG", "ALB", "DZA", "ASM", "AND")},
    "BEN": without("hu"),
    "BES": ["br", "de", "fa", "fr", "it", "pt", "hu", "se", "ar"],
    "VIR": without("hr"),
    **{code: TWELVE + ["se"] for code in ("CYM", "MAF", "SGS")},
    "CUW": ["br", "de", "fa", "fr", "it", "nl", "pt", "se", "hu", "ar"],
    "SXM": ["br", "de", "fa", "fr", "it", "nl", "pt", "se", "hu", "ar"],
    "IRN": without("it"),
}

# The table's language keys follow the old country-data convention in two places:
# "br" is Brazilian Portuguese and "se" Swedish (both named after the country).
CATALOG = {"br": "pt_BR", "se": "sv"}

# Names the Debian catalogues lack (renamed entries not yet translated).
MISSING_NAMES = {
    ("TUR", "es"): "Turquía",
    ("TUR", "fa"): "ترکیه",
    ("TUR", "fr"): "Turquie",
    ("TUR", "it"): "Turchia",
    ("TUR", "ja"): "トルコ",
    ("TUR", "ar"): "تركيا",
    ("CZE", "ja"): "チェコ",
    ("MKD", "ja"): "北マケドニア",
    ("SWZ", "ja"): "エスワティニ",
}

# Records that ISO 3166-1 does not hold, taken as they stand.
KOSOVO = {
    "alpha2Code": "XK",
    "translations": {
        "br": "Kosovo",
        "es": "Kosovo",
        "fa": "کوزوو",
        "hr": "Kosovo",
        "pt": "Kosovo",
        "hu": "Koszovó",
        "ar": "كوسوفو",
    },
}
OTHER = {
    "alpha2Code": "XX",
    "alpha3Code": "XXX",
    "altSpellings": ["XX", "Other"],
    "callingCodes": [],
    "currencies": [],
    "flags": [],
    "languages": [],
    "latlng": [],
    "name": "Other",
    "nativeName": "Other",
    "timezones": [],
    "topLevelDomain": [],
    "translations": {lang: ("دیگر" if lang == "fa" else "Other") for lang in TWELVE},
}

# Internet country domains are the two-letter codes but for one.
TOP_LEVEL_DOMAIN = {"GB": ".uk"}

KEY_ORDER = [
    "alpha2Code", "alpha3Code", "altSpellings", "area", "borders", "callingCodes",
    "capital", "currencies", "demonym", "independent", "flags", "gini", "languages",
    "latlng", "maps", "name", "nativeName", "numericCode", "population", "continent",
    "regionalBlocs", "region", "timezones", "topLevelDomain", "translations", "cioc",
]


def load_iso(name, key):
    with open(os.path.join(ISO_CODES, name), encoding="utf-8") as f:
        return json.load(f)[key]


def read_rows():
    rows = []
    with open(os.path.join(HERE, "countries.tsv"), encoding="utf-8") as f:
        for line in f:
            alpha3, name = line.rstrip("\n").split("\t")
            rows.append((alpha3, name))
    return rows


def catalog(domain, lang):
    try:
        return gettext.translation(domain, LOCALE_DIR, [lang])._catalog
    except FileNotFoundError:
        return {}


# --- glibc locale sources -------------------------------------------------------

UNICODE_ESCAPE = re.compile(r"<U([0-9A-Fa-f]{4,8})>")


def unescape(value):
    return UNICODE_ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), value)


@functools.cache
def locale_sections(name):
    """Section name -> list of (keyword, value text) of one locale source."""
    sections, current = {}, None
    with open(os.path.join(GLIBC_LOCALES, name), encoding="utf-8", errors="replace") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith("%") or line.startswith("#"):
                continue
            if re.fullmatch(r"LC_[A-Z]+", line):
                current = sections.setdefault(line, [])
            elif line.startswith("END "):
                current = None
            elif current is not None:
                keyword, *value = line.split(None, 1)
                current.append((keyword, value[0] if value else ""))
    return sections


def locale_value(name, section, keyword, depth=0):
    entries = locale_sections(name).get(section, [])
    for key, value in entries:
        if key == keyword:
            match = re.match(r'"(.*)"', value)
            return unescape(match.group(1)) if match else value
    for key, value in entries:
        if key == "copy" and depth < 8:
            source = value.strip('"')
            if os.path.exists(os.path.join(GLIBC_LOCALES, source)):
                return locale_value(source, section, keyword, depth + 1)
    return None


def locales_by_country():
    found = {}
    for name in sorted(os.listdir(GLIBC_LOCALES)):
        match = re.fullmatch(r"([a-z]{2,3})_([A-Z]{2})", name)
        if match:
            found.setdefault(match.group(2), []).append(name)
    return found


# --- record parts ---------------------------------------------------------------


def standard_offsets(alpha2, zones):
    """Distinct standard UTC offsets of a country's zones, as "+HH:MM"."""
    offsets = set()
    for zone in zones.get(alpha2, []):
        tz = zoneinfo.ZoneInfo(zone)
        # The smaller of a winter and a summer offset is the standard one.
        offset = min(
            datetime.datetime(2025, month, 15, 12, tzinfo=tz).utcoffset()
            for month in (1, 7)
        )
        offsets.add(int(offset.total_seconds()) // 60)
    texts = []
    for minutes in sorted(offsets):
        sign = "-" if minutes < 0 else "+"
        hours, rest = divmod(abs(minutes), 60)
        texts.append(f"{sign}{hours:02d}:{rest:02d}")
    return texts


def read_zones():
    zones = {}
    with open(ZONE_TAB, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            for code in fields[0].split(","):
                zones.setdefault(code, []).append(fields[2])
    return zones


def locale_parts(locales, currency_names, language_names):
    calling_codes, currencies, languages = [], [], []
    for name in locales:
        prefix = locale_value(name, "LC_TELEPHONE", "int_prefix")
        if prefix and prefix.isdigit() and prefix not in calling_codes:
            calling_codes.append(prefix)
        code = (locale_value(name, "LC_MONETARY", "int_curr_symbol") or "").strip()
        if code and code not in (c["code"] for c in currencies):
            entry = {"code": code, "name": currency_names.get(code)}
            symbol = locale_value(name, "LC_MONETARY", "currency_symbol")
            if symbol:
                entry["symbol"] = symbol
            currencies.append({k: v for k, v in entry.items() if v is not None})
        iso639_1 = locale_value(name, "LC_ADDRESS", "lang_ab") or None
        iso639_2 = locale_value(name, "LC_ADDRESS", "lang_term") or None
        if iso639_2 and iso639_2 not in (l["iso639_2"] for l in languages):
            language = {"iso639_1": iso639_1, "iso639_2": iso639_2}
            english = language_names.get(iso639_2)
            if english:
                language["name"] = english
                native = catalog("iso_639-2", iso639_1).get(english) if iso639_1 else None
                if native:
                    language["nativeName"] = native
            languages.append({k: v for k, v in language.items() if v is not None})
    return calling_codes, currencies, languages


def translations(alpha3, iso_entry, catalogs):
    names = {}
    for lang in LANGUAGES.get(alpha3, TWELVE):
        # The short common name where ISO has one ("Iran" before "Iran, Islamic Republic of").
        found = (catalogs[lang].get(iso_entry.get("common_name"))
                 or catalogs[lang].get(iso_entry["name"])
                 or MISSING_NAMES.get((alpha3, lang)))
        if not found:
            sys.exit(f"no {lang} name for {alpha3} ({iso_entry['name']})")
        names[lang] = found
    return names


def build_records():
    rows = read_rows()
    iso = {entry["alpha_3"]: entry for entry in load_iso("iso_3166-1.json", "3166-1")}
    currency_names = {c["alpha_3"]: c["name"] for c in load_iso("iso_4217.json", "4217")}
    language_names = {l["alpha_3"]: l["name"] for l in load_iso("iso_639-3.json", "639-3")}
    language_names.update({l["alpha_3"]: l["name"] for l in load_iso("iso_639-2.json", "639-2")})
    catalogs = {
        lang: catalog("iso_3166-1", CATALOG.get(lang, lang))
        for lang in set(TWELVE) | {"pl", "se"}
    }
    zones = read_zones()
    locales = locales_by_country()

    records = []
    for alpha3, name in rows:
        if alpha3 == "XXX":
            record = dict(OTHER)
        else:
            if alpha3 == "KOS":
                record = {"alpha2Code": KOSOVO["alpha2Code"], "alpha3Code": alpha3}
                names = dict(KOSOVO["translations"])
                spellings = [KOSOVO["alpha2Code"]]
                numeric = None
            else:
                entry = iso[alpha3]
                record = {"alpha2Code": entry["alpha_2"], "alpha3Code": alpha3}
                names = translations(alpha3, entry, catalogs)
                spellings = [entry["alpha_2"]] + [
                    entry[k] for k in ("common_name", "name", "official_name")
                    if k in entry and entry[k] != name
                ]
                numeric = entry["numeric"]
            alpha2 = record["alpha2Code"]
            calling, currencies, languages = locale_parts(
                locales.get(alpha2, []), currency_names, language_names)
            lower = alpha2.lower()
            record.update({
                "altSpellings": list(dict.fromkeys(spellings)),
                "callingCodes": calling,
                "currencies": currencies,
                "flags": [f"https://flagcdn.com/{lower}.svg", f"https://flagcdn.com/w320/{lower}.png"],
                "languages": languages,
                "latlng": [],
                "name": name,
                "timezones": standard_offsets(alpha2, zones),
                "topLevelDomain": [TOP_LEVEL_DOMAIN.get(alpha2, "." + lower)] if alpha3 != "KOS" else [],
                "translations": names,
            })
            if numeric:
                record["numericCode"] = numeric
        records.append({key: record[key] for key in KEY_ORDER if key in record})
    check(records)
    return records


def check(records):
    if len(records) != 249 or records[-1]["alpha3Code"] != "XXX":
        sys.exit("the table must hold 249 records ending with the catch-all")
    for key in ("alpha2Code", "alpha3Code"):
        codes = [r[key] for r in records]
        if len(set(codes)) != len(codes):
            sys.exit(f"duplicate {key}")


HEADER = """\
// Generated by tools/country_table/generate.py from its row list and Debian's
// iso-codes, tzdata and glibc locale data. Do not edit by hand: change the
// generator or its inputs and run it again.

#include "core/utils/country/country_records.h"

#include <array>

namespace velmorant {

namespace {

// One JSON record per line, in table order.
constexpr std::array<std::string_view, {count}> kRecords = {{
"""

FOOTER = """\
}};

} // namespace

std::span<const std::string_view> countryRecordTexts()
{
    return kRecords;
}

} // namespace velmorant
"""


def write(records, path):
    with open(path, "w", encoding="utf-8") as out:
        out.write(HEADER.replace("{count}", str(len(records))))
        for record in records:
            text = json.dumps(record, ensure_ascii=False, separators=(",", ":"))
            if ")json\"" in text:
                sys.exit("record text closes the raw string")
            out.write(f'    R"json({text})json",\n')
        out.write(FOOTER)


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUTPUT
    write(build_records(), path)
    print(f"wrote {path}")


if __name__ == "__main__":
    main()
