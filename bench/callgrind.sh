#!/usr/bin/env bash
# Instructions per input character, counted by valgrind's callgrind, for this module (through its _icv_
# entry points, with default flags and with both hex restoration flags), the reference loop over a
# direct table, the system iconv(3) and ICU converting the same inputs as the benchmark; the instructions of one open + close (also of the module variant that
# finds the transliteration module, and of the host layer); and of one open, conversion of a short
# string, reset and close. The counts are deterministic: the same build and input give the same
# figures on every run, free of the timing noise of a shared machine. Then the same for each other pair
# this build has a module for (GB2312 -> UCS-2BE, UTF-8 -> GB2312, GB2312 -> UTF-8, the GBK and GB
# 18030 pairs, and the eighteen between UTF-16, UTF-16LE or UTF-16BE and GB2312, GBK or GB 18030):
# instructions per character of each of its inputs in its source codeset (the catalogs, the synthetic
# texts; also with both restoration flags), for the module, the system iconv, ICU and, between UTF-8
# or UTF-16LE and GBK or GB 18030, encoding_rs (when the build has it); and per open + close, for the
# module (beside the first pair's), the system iconv and ICU.
#
#   bench/callgrind.sh [-b BUILD_DIR] [-m MODULE] [-p PAIRS] [-i INPUTS] [-o DIR] [-a ENGINE/INPUT]
#
#   -b  build directory with ICONV_BUILD_BENCH on (default build/bench, the "bench" preset's)
#   -m  module file to count instead of the build's own, e.g. an older build for a before/after figure;
#       the other pairs' modules are the files beside it
#   -a  also print callgrind_annotate's profile of one case, e.g. -a module/zh_CN or
#       -a GB2312%UTF-8/module/zh_CN
#   -p  only these pairs, separated by commas: UCS-2BE%GB2312 (the first pair), GB2312%UCS-2BE,
#       GBK%UTF-8, UTF-16LE%GBK, GB18030%UTF-16, ...
#   -i  only these inputs, separated by commas: zh_CN, zh_TW, hanzi, ascii, lacking, fourbyte,
#       supplementary
#   -o  directory for the raw callgrind files (default BUILD_DIR/bench/callgrind), so that runs of
#       different pairs can go side by side
#
# Prints Markdown tables, and last one summary row per pair and input of this module's, the peers' and
# (for the UTF-16 pairs) the UCS-2BE pair's instructions per character. The raw callgrind files stay in BUILD_DIR/bench/callgrind/ for
# callgrind_annotate.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../build/bench"
annotate=""
module=""
only=""
only_inputs=""
out=""
while getopts "b:m:a:p:i:o:" opt; do
  case "$opt" in
    b) build="$OPTARG" ;;
    m) module="$OPTARG" ;;
    a) annotate="$OPTARG" ;;
    p) only=",$OPTARG," ;;
    i) only_inputs=",$OPTARG," ;;
    o) out="$OPTARG" ;;
    *) sed -n '15,28p' "$0" >&2; exit 2 ;;
  esac
done
# Whether the pair $1 is counted, and the input $1.
wanted() { [ -z "$only" ] || [[ "$only" == *",$1,"* ]]; }
wanted_input() { [ -z "$only_inputs" ] || [[ "$only_inputs" == *",$1,"* ]]; }

count="$build/bench/icv_count"
inputs="$build/bench/inputs"
out="${out:-$build/bench/callgrind}"
if [ ! -x "$count" ]; then
  echo "callgrind.sh: $count not found; build the bench preset first:" >&2
  echo "  cmake --workflow --preset bench" >&2
  exit 1
fi
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind is not installed" >&2; exit 1; }
mkdir -p "$out"
if [ -n "$module" ]; then
  export ICV_BENCH_MODULE="$module"
fi
# Bind every symbol at load time, so that no lazy binding falls inside a counted operation.
export LD_BIND_NOW=1 LC_ALL=C

# Runs icv_count under callgrind with collection off until it switches it on; prints
# "<instructions> <units>", where units is what icv_count printed (characters or rounds).
measure() {
  local file="$1"
  shift
  local units
  units="$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$file" \
             --log-file="$file.log" "$count" "$@")"
  local ir
  ir="$(sed -n 's/^summary: *//p; s/^totals: *//p' "$file" | head -n 1 | awk '{print $1}')"
  echo "$ir $units"
}

per() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The engines this build of icv_count has: host and module_translit are optional.
read -r -a built < <("$count" engines)
has() { [[ " ${built[*]} " == *" $1 "* ]]; }
declare -A label=([module]="this module" [module_unhex]="with restoration"
                  [module_translit]="this module, transliteration module present"
                  [host]="host layer" [reference]="reference loop" [iconv]="system iconv" [icu]="ICU"
                  [encoding_rs]="encoding_rs")
declare -A short=([iconv]="iconv" [icu]="ICU" [encoding_rs]="encoding_rs")

# One table row of instructions per round of `what` (open or short) for each engine that has it.
rounds_table() {
  local what="$1"
  shift
  local head="|" rule="|" row="|" engine ir rounds
  for engine in "$@"; do
    has "$engine" || continue
    read -r ir rounds < <(measure "$out/callgrind.$engine.$what" "$what" "$engine")
    head="$head ${label[$engine]} |"
    rule="$rule---:|"
    row="$row $(per "$ir" "$rounds") |"
  done
  echo "$head"
  echo "$rule"
  echo "$row"
}

# Summary rows: "PAIR INPUT MODULE ICONV ICU ENCODING_RS" (instructions per character, "-" for none).
summary=()
declare -A module_ipc=()

# The first pair, UCS-2BE -> GB2312.
if wanted "UCS-2BE%GB2312"; then
  engines=(module module_unhex reference iconv icu)
  echo "Instructions per input character (callgrind; with restoration: ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID):"
  echo
  echo "| Input | characters | this module | with restoration | reference loop | system iconv | ICU |" \
       "module ÷ with restoration | reference ÷ module | iconv ÷ module | ICU ÷ module |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  for input in zh_CN zh_TW hanzi ascii lacking; do
    wanted_input "$input" || continue
    file="$inputs/$input.ucs2be"
    case "$input" in zh_CN|zh_TW) file="$inputs/$input-catalogs.ucs2be" ;; esac
    declare -A ipc=() irs=()
    chars=0
    for engine in "${engines[@]}"; do
      read -r ir chars < <(measure "$out/callgrind.$engine.$input" convert "$engine" "$file")
      ipc[$engine]="$(per "$ir" "$chars")"
      irs[$engine]="$ir"
    done
    echo "| $input | $chars | ${ipc[module]} | ${ipc[module_unhex]} | ${ipc[reference]} | ${ipc[iconv]} |" \
         "${ipc[icu]} | $(ratio "${irs[module]}" "${irs[module_unhex]}") |" \
         "$(ratio "${ipc[reference]}" "${ipc[module]}") | $(ratio "${ipc[iconv]}" "${ipc[module]}") |" \
         "$(ratio "${ipc[icu]}" "${ipc[module]}") |"
    summary+=("UCS-2BE%GB2312 $input ${ipc[module]} ${ipc[iconv]} ${ipc[icu]} -")
    module_ipc["UCS-2BE%GB2312 $input"]="${ipc[module]}"
    unset ipc irs
  done

  echo
  echo "Instructions per open + close:"
  echo
  rounds_table open module module_translit host iconv icu

  echo
  echo "Instructions per short string (open, conversion of 8 characters, reset, close):"
  echo
  rounds_table short module host iconv icu
fi

# The other pairs: each pair's inputs (in its source codeset) and engines as icv_count lists them.
read -r -a pairs < <("$count" pairs)
first_open=""
for pair in "${pairs[@]}"; do
  wanted "$pair" || continue
  key="${pair//%/_}"  # valgrind gives '%' a meaning in file names
  read -r -a pair_engines < <("$count" --pair "$pair" engines)
  head="| Input | characters |"
  rule="|---|---:|"
  for engine in "${pair_engines[@]}"; do
    head="$head ${label[$engine]} |"
    rule="$rule---:|"
  done
  head="$head module ÷ with restoration |"
  rule="$rule---:|"
  for engine in "${pair_engines[@]}"; do
    case "$engine" in module|module_unhex) ;; *) head="$head ${short[$engine]} ÷ module |"; rule="$rule---:|" ;; esac
  done
  echo
  echo "${pair%%%*} → ${pair#*%}, instructions per input character (callgrind):"
  echo
  echo "$head"
  echo "$rule"
  while read -r input file; do
    wanted_input "$input" || continue
    declare -A ipc=() irs=()
    chars=0
    for engine in "${pair_engines[@]}"; do
      read -r ir chars < <(measure "$out/callgrind.$key.$engine.$input" --pair "$pair" convert "$engine" "$inputs/$file")
      ipc[$engine]="$(per "$ir" "$chars")"
      irs[$engine]="$ir"
    done
    row="| $input | $chars |"
    for engine in "${pair_engines[@]}"; do
      row="$row ${ipc[$engine]} |"
    done
    row="$row $(ratio "${irs[module]}" "${irs[module_unhex]}") |"
    for engine in "${pair_engines[@]}"; do
      case "$engine" in module|module_unhex) ;; *) row="$row $(ratio "${ipc[$engine]}" "${ipc[module]}") |" ;; esac
    done
    echo "$row"
    summary+=("$pair $input ${ipc[module]} ${ipc[iconv]} ${ipc[icu]} ${ipc[encoding_rs]:--}")
    module_ipc["$pair $input"]="${ipc[module]}"
    unset ipc irs
  done < <("$count" --pair "$pair" inputs)
  # The first pair's open + close, once, for the column that compares each pair's with it.
  if [ -z "$first_open" ]; then
    read -r ir rounds < <(measure "$out/callgrind.module.open" open module)
    first_open="$(per "$ir" "$rounds")"
  fi
  echo
  echo "${pair%%%*} → ${pair#*%}, instructions per open + close:"
  echo
  echo "| this module | system iconv | ICU | this module ÷ UCS-2BE → GB2312's ($first_open) |"
  echo "|---:|---:|---:|---:|"
  row="|"
  for engine in module iconv icu; do
    read -r ir rounds < <(measure "$out/callgrind.$key.$engine.open" --pair "$pair" open "$engine")
    row="$row $(per "$ir" "$rounds") |"
    [ "$engine" = module ] && module_open="$(per "$ir" "$rounds")"
  done
  echo "$row $(ratio "$module_open" "$first_open") |"
done

# The UCS-2BE pair a UTF-16 pair is measured against: UCS-2BE -> X for UTF-16* -> X, X -> UCS-2BE for
# X -> UTF-16*.
ucs2be_twin() {
  local from="${1%%%*}" to="${1#*%}"
  case "$from" in UTF-16*) echo "UCS-2BE%$to"; return ;; esac
  case "$to" in UTF-16*) echo "$from%UCS-2BE" ;; esac
}

if [ "${#summary[@]}" -gt 1 ]; then
  echo
  echo "Summary, instructions per input character (callgrind), and for a UTF-16 pair the UCS-2BE pair with"
  echo "the same GB codeset on the same text (UCS-2BE → X for UTF-16* → X, X → UCS-2BE for X → UTF-16*):"
  echo
  echo "| Pair, input | this module | system iconv | ICU | encoding_rs | UCS-2BE pair | ÷ UCS-2BE pair | iconv ÷ module | ICU ÷ module |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
  for line in "${summary[@]}"; do
    read -r pair input mod iconv icu encrs <<< "$line"
    twin="$(ucs2be_twin "$pair")"
    ref="${module_ipc["$twin $input"]:-}"
    [ "$encrs" = - ] && encrs=""
    echo "| ${pair%%%*} → ${pair#*%}, $input | $mod | $iconv | $icu | $encrs | $ref |" \
         "$([ -n "$ref" ] && ratio "$mod" "$ref") | $(ratio "$iconv" "$mod") | $(ratio "$icu" "$mod") |"
  done
fi

if [ -n "$annotate" ]; then
  key="${annotate//%/_}"
  file="$out/callgrind.${key//\//.}"
  echo
  echo "callgrind_annotate of $annotate (exclusive, then inclusive):"
  callgrind_annotate "$file" | head -n 60
  callgrind_annotate --inclusive=yes "$file" | head -n 40
fi
