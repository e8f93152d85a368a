#!/usr/bin/env bash
# Programs that call iconv(3), with the adapter installed into a prefix of its own and only its
# directory on GCONV_PATH, against the same programs with glibc's own converters: each must answer as
# glibc lets it (character references from xmllint, an error from msgconv and iconv(1)), and the
# adapter's mapping must show (A1A4 is U+00B7, which glibc's own table does not have).
#   real_programs_test.sh BUILD_DIR GCONV_DIR CALLS [sanitized]
# GCONV_DIR: the adapter's directory relative to the prefix; CALLS: the test program that converts a
# file through iconv(3) with output buffers of a given size, refilling after E2BIG.
# Exits 77 (skipped) when a program it runs is missing, after the checks of the others, and at once
# in a sanitizer build, whose adapter the system's programs cannot load.
set -u
build=$1 gconv_dir=$2 calls=$3
if [ "${4:-}" = sanitized ]; then
  echo "skipped: the system's programs cannot load an adapter built with sanitizers"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/real-programs-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0 missing=()

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

have() {
  command -v "$1" >/dev/null 2>&1 && return 0
  missing+=("$1")
  return 1
}

if ! cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  exit 1
fi
adapter_env=(env -u ICVHOST_MODULE_DIR GCONV_PATH="$work/prefix/$gconv_dir" LC_ALL=C)
glibc_env=(env -u ICVHOST_MODULE_DIR -u GCONV_PATH LC_ALL=C)

# Runs "$@" both ways; leaves the outputs and statuses in $work/{adapter,glibc}.{out,err,status}.
both() {
  local input=$1
  shift
  "${adapter_env[@]}" "$@" <"$input" >"$work/adapter.out" 2>"$work/adapter.err"
  echo $? >"$work/adapter.status"
  "${glibc_env[@]}" "$@" <"$input" >"$work/glibc.out" 2>"$work/glibc.err"
  echo $? >"$work/glibc.status"
}

same_as_glibc() {  # what: the outputs and statuses of the last `both` are the same
  cmp -s "$work/adapter.out" "$work/glibc.out" || fail "$1: the output differs from glibc's"
  [ "$(cat "$work/adapter.status")" = "$(cat "$work/glibc.status")" ] ||
    fail "$1: status $(cat "$work/adapter.status"), glibc's $(cat "$work/glibc.status")"
}

status_is() {  # what expected
  [ "$(cat "$work/adapter.status")" = "$2" ] || fail "$1: status $(cat "$work/adapter.status"), not $2: $(cat "$work/adapter.err")"
}

hex() { od -An -tx1 "$1" | tr -d ' \n'; }

# ---- iconv(1) ----
printf '\xe2\x82\xac' >"$work/euro"
both "$work/euro" iconv -f UTF-8 -t GB2312
same_as_glibc "iconv, a character GB2312 lacks"
status_is "iconv, a character GB2312 lacks" 1
both "$work/euro" iconv -f UTF-8 -t GB2312//TRANSLIT
same_as_glibc "iconv //TRANSLIT"
[ "$(cat "$work/adapter.out")" = EUR ] || fail "iconv //TRANSLIT wrote '$(cat "$work/adapter.out")', not EUR"

# UTF-16LE reaches the adapter through glibc's internal form: "A", U+4E2D, U+00B7, "z".
printf 'A\x00\x2d\x4e\xb7\x00z\x00' >"$work/utf16le"
both "$work/utf16le" iconv -f UTF-16LE -t GB2312
status_is "iconv -f UTF-16LE" 0
[ "$(hex "$work/adapter.out")" = 41d6d0a1a47a ] || fail "iconv -f UTF-16LE wrote $(hex "$work/adapter.out")"
[ "$(cat "$work/glibc.status")" = 1 ] || fail "glibc's own converter now has U+00B7: the check shows nothing"
printf '\xa1\xa4' >"$work/a1a4"
both "$work/a1a4" iconv -f GB2312 -t UTF-16LE
[ "$(hex "$work/adapter.out")" = b700 ] || fail "A1A4 to UTF-16LE gave $(hex "$work/adapter.out"), not U+00B7"
[ "$(hex "$work/glibc.out")" = fb30 ] || fail "glibc's own converter no longer reads A1A4 as U+30FB"
# Text both mappings share, both ways.
printf '\xbe\xb2\xd2\xb9\xcb\xbc (Quiet Night Thought)\n' >"$work/poem.gb"
both "$work/poem.gb" iconv -f GB2312 -t UTF-16LE
same_as_glibc "iconv -t UTF-16LE"
cp "$work/adapter.out" "$work/poem.utf16le"
both "$work/poem.utf16le" iconv -f UTF-16LE -t GB2312
same_as_glibc "iconv -f UTF-16LE"
cmp -s "$work/adapter.out" "$work/poem.gb" || fail "iconv -f UTF-16LE does not give the text back"

# GB 18030 and GBK from UTF-16LE, through glibc's internal form. "A", U+20087 (a four-byte code in the
# 2022 edition, FE51 in glibc's own table), U+4E02, U+20AC, "z"; and "A", U+4E02, U+20AC (GBK's one byte
# 80), U+00C4 (GBK lacks it: the transliteration module makes it "A", glibc's C locale "?"), "z".
printf 'A\x00\x40\xd8\x87\xdc\x02\x4e\xac\x20z\x00' >"$work/gb18030.utf16le"
both "$work/gb18030.utf16le" iconv -f UTF-16LE -t GB18030
status_is "iconv -t GB18030" 0
[ "$(hex "$work/adapter.out")" = 41953290318140a2e37a ] || fail "iconv -t GB18030 wrote $(hex "$work/adapter.out")"
[ "$(hex "$work/glibc.out")" = 41fe518140a2e37a ] || fail "glibc's own GB18030 no longer writes U+20087 as FE51"
# And back to UTF-16LE through the adapter's direct step: a surrogate pair for U+20087.
printf 'A\x95\x32\x90\x31\x81\x40\xa2\xe3z' >"$work/gb18030.gb"
both "$work/gb18030.gb" iconv -f GB18030 -t UTF-16LE
same_as_glibc "iconv -f GB18030 -t UTF-16LE"
[ "$(hex "$work/adapter.out")" = 410040d887dc024eac207a00 ] || fail "iconv -f GB18030 -t UTF-16LE wrote $(hex "$work/adapter.out")"
printf 'A\x00\x02\x4e\xac\x20\xc4\x00z\x00' >"$work/gbk.utf16le"
both "$work/gbk.utf16le" iconv -f UTF-16LE -t GBK//TRANSLIT
status_is "iconv -t GBK//TRANSLIT" 0
[ "$(hex "$work/adapter.out")" = 41814080417a ] || fail "iconv -t GBK//TRANSLIT wrote $(hex "$work/adapter.out")"
[ "$(hex "$work/glibc.out")" = 418140803f7a ] || fail "glibc's own GBK//TRANSLIT now writes $(hex "$work/glibc.out")"

# ---- iconv(3) with E2BIG refills ----
# Outputs of 1 to 7 bytes: every call, its result, errno and input position, as with glibc's own.
printf 'A\x00\x2d\x4e\xac\x20z\x00' >"$work/lacking.utf16le"  # "A", U+4E2D, U+20AC, "z"
for room in 1 2 3 5 7; do
  for to in GB2312 GB2312//TRANSLIT GB2312//IGNORE; do
    for input in "$work/poem.utf16le" "$work/lacking.utf16le"; do
      both /dev/null "$calls" "$to" UTF-16LE "$room" "$input"
      same_as_glibc "iconv(3) to $to in rooms of $room, $(basename "$input")"
      cmp -s "$work/adapter.err" "$work/glibc.err" ||
        fail "iconv(3) to $to in rooms of $room, $(basename "$input"): the calls differ:
$(cat "$work/adapter.err")
glibc:
$(cat "$work/glibc.err")"
    done
  done
  both /dev/null "$calls" UTF-8 GB2312 "$room" "$work/poem.gb"
  same_as_glibc "iconv(3) GB2312 to UTF-8 in rooms of $room"
done

# ---- xmllint: characters GB2312 lacks become character references ----
if have xmllint; then
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<p>\xe2\x82\xac \xf0\x9f\x98\x80 \xc3\x84 \xe5\x9c\x8b \xe4\xb8\xad</p>\n' >"$work/doc.xml"
  both /dev/null xmllint --encode GB2312 "$work/doc.xml"
  same_as_glibc "xmllint --encode GB2312"
  status_is "xmllint --encode GB2312" 0
  grep -q '&#8364; &#128512; &#196; &#22283; '$'\xd6\xd0''</p>' "$work/adapter.out" ||
    fail "xmllint --encode GB2312 wrote: $(cat "$work/adapter.out")"
fi

# ---- msgconv: a catalog with a character GB2312 lacks cannot be converted ----
if have msgconv; then
  cat >"$work/messages.po" <<'EOF'
msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"

msgid "price"
msgstr "5 €"
EOF
  both /dev/null msgconv -t GB2312 "$work/messages.po"
  status_is "msgconv -t GB2312" "$(cat "$work/glibc.status")"
  [ "$(cat "$work/adapter.status")" != 0 ] || fail "msgconv -t GB2312 succeeded: $(cat "$work/adapter.out")"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
if [ ${#missing[@]} -ne 0 ]; then
  echo "skipped: ${missing[*]} not installed"
  exit 77
fi
echo "all checks passed"
