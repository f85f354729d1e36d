# Sourced by tests/nsis_include_test.sh, after harness.sh and sample_installation.sh: what the
# checks' installer (tests/nsis_checks.nsi) must have written, and how it is built and run. The
# test sets src, makensis, results (the folder the installer writes to), winroot, tag, charset
# (true for a Unicode installer) and label; library_answers sets the library's own answers that
# the installer's are held to: clean_list, clean_first, many_cut (the list cut to an NSIS string
# at a whole name) and many_first.

result() { # result NAME: the value the installer wrote, as UTF-8
    if [ "$charset" = true ]; then
        iconv -f UTF-16LE -t UTF-8 "$results/$1" 2>/dev/null
    else
        cat "$results/$1" 2>/dev/null
    fi
}
expect() { # expect NAME VALUE
    local got
    got=$(result "$1")
    [ "$got" = "$2" ] || fail "$label: $1 is '$got', expected '$2'"
}
# What each check should write to the installer's details, in the order the installer makes them.
want_details=()
expect_baskets() { # expect_baskets CASE FOLDER ANSWER ERROR_FLAG WHY
    expect "baskets.$1" "$3"
    expect "errors.baskets.$1" "$4"
    expect "why.baskets.$1" "$5"
    local of="out-baskets${2:+ of $2}"
    case $3 in
    error) want_details+=("CHKPK2: $of: error, $5") ;;
    1) want_details+=("CHKPK2: $of: a user has mail waiting") ;;
    *) want_details+=("CHKPK2: $of: none") ;;
    esac
}
expect_list() { # expect_list CASE LIST FIRST FOLDER ERROR_FLAG [WHY]
    expect "list.$1" "$2"
    expect "first.$1" "$3"
    expect "folder.$1" "$4"
    expect "errors.$1" "$5"
    expect "why.$1" "${6-}"
    if [ "$5" = set ]; then
        want_details+=("CHKPK2: users of $4: error, $6")
    elif [ -z "$2" ]; then # here only where the Users folder cannot be searched
        want_details+=("CHKPK2: users of $4: none, $4\\Users cannot be searched")
    else
        local more=" and more"
        [ "$2" = "$3" ] && more=""
        want_details+=("CHKPK2: users of $4: $3$more")
    fi
}
# expect_call CASE ERROR_FLAG WHY SUBJECT FOUND: the error flag and $CHKPK2_Error after the
# call, and its line in the details: "SUBJECT: FOUND", or the error and why.
expect_call() {
    expect "errors.$1" "$2"
    expect "why.$1" "$3"
    if [ "$2" = set ]; then
        want_details+=("CHKPK2: $4: error, $3")
    else
        want_details+=("CHKPK2: $4: $5")
    fi
}
# expect_running CASE ERROR_FLAG WHY: the answer itself is the story's to judge.
expect_running() {
    local found="a copy is left running$quiet"
    [ "$(result "$1")" = 0 ] && found="no copy$quiet"
    expect_call "$1" "$2" "$3" "Pakrel2 running" "$found"
}
# expect_copies_call CASE ERROR_FLAG WHY: the list itself is the story's to judge; its line in
# the details counts the copies.
expect_copies_call() {
    expect_call "$1" "$2" "$3" "Pakrel2 copies" "$(result "$1" | grep -c .)"
}
# expect_copies PATTERN: the list the installer got is one line that matches the extended
# regular expression.
expect_copies() {
    local got
    got=$(result copies)
    grep -Eqx "$1" <<<"$got" && [ "$(wc -l <<<"$got")" = 1 ] ||
        fail "$label: the list of copies is '$got', expected one line like '$1'"
}
unsearched() { echo "$1\\Users cannot be searched: no such folder, or no right to list it"; }
unspelled() { echo "the ANSI code page cannot spell the folder $1, and the library takes folders in it"; }
# The include's lines in the installer's details, the platform's error numbers masked.
details() { result details | tr -d '\r' | grep '^CHKPK2: ' | sed -E 's/\(error [0-9]+\)/(error N)/'; }

# run_checks EXE ARGS...: runs the checks' installer, which must end by itself, having removed
# its plug-ins folder, with every answer that no copy of the application changes as expected,
# and, when it runs with its page, one line in its details for each check (none when the
# settings leave them out: details_on=0).
details_on=1
run_checks() {
    local plugins silent=0 quiet="" p export=ClosePakrel2
    [ "${2-}" = /S ] && { silent=1 quiet=" (a silent install: nobody asked)" export=IsPakrel2Running; }
    rm -f "$results"/*
    run_installer "$@"
    [ $status = 0 ] || fail "$label: the installer exits $status"
    expect done yes
    # Its own plug-ins folder lay in the folder looked at for those left.
    p=$(result pluginsdir)
    plugins=$("$run" winepath -u "$p" </dev/null 2>/dev/null)
    [ "$(realpath -m "$(dirname "$plugins")")" = "$nsis_temp" ] ||
        fail "$label: the plug-ins folder '$p' is not in $nsis_temp"

    expect codepage 1252
    expect registers.after "$(result registers.before)"
    want_details=()
    #              case         folder                  answer  error flag  why
    expect_baskets clean        "$winroot\\Clean"       0       clear       ""
    expect_baskets mail         "$winroot\\Mail\\"      1       clear       ""
    expect_baskets clean.slash  "$winroot\\Clean\\"     0       clear       ""
    # Nothing searched is no answer: no Users folder, one level too deep, no folder at all.
    expect_baskets nowhere      "$winroot\\Nowhere"     error   set         "$(unsearched "$winroot\\Nowhere")"
    expect_baskets deep         "$winroot\\Mail\\Users" error   set         "$(unsearched "$winroot\\Mail\\Users")"
    expect_baskets empty        ""                      error   set         "CheckOutBaskets was given no folder"
    #           case             list           first           folder               error flag
    expect_list clean            "$clean_list"  "$clean_first"  "$winroot\\Clean"    clear
    expect_list many             "$many_cut"    "$many_first"   "$winroot\\Many"     clear
    expect_list nowhere          ""             ""              "$winroot\\Nowhere"  clear
    # Registered with a trailing backslash, which the library drops.
    expect_list registered       "$clean_list"  "$clean_first"  "$winroot\\Clean"    clear
    expect_list registered.user  "$clean_list"  "$clean_first"  "$winroot\\Clean"    clear
    if [ "$charset" = true ]; then
        # A folder named outside the code page is "error", never its near spelling's answer.
        expect_baskets omega  "$winroot\\Ωmega"  error  set  "$(unspelled "$winroot\\Ωmega")"
        expect_list omega                  ""  ""  "$winroot\\Ωmega"  set  "$(unspelled "$winroot\\Ωmega")"
        expect_list registered.omega       ""  ""  0  set  "$(unspelled "$winroot\\Ωmega\\")"
        expect_list registered.user.omega  ""  ""  0  set  "$(unspelled "$winroot\\Ωmega\\")"
        expect_baskets umlaut  "$winroot\\Ärende"  1  clear  ""
        expect_list umlaut  "ALICE_$tag"  "ALICE_$tag"  "$winroot\\Ärende"  clear
    fi
    expect_copies_call copies clear ""
    expect_running running clear ""
    # Without the DLL every macro answers "error" and sets the error flag; so does a file that is
    # no DLL, and a DLL without the library's exports. What the include says tells them apart.
    local missing="$p\\missing.dll is not there: extract it first (File /oname=...)"
    expect_baskets missing  "$winroot\\Mail"  error  set  "$missing"
    expect_list missing  ""  ""  "$winroot\\Clean"  set  "$missing"
    expect missing.running error
    expect_running missing.running set "$missing"
    expect missing.copies error
    expect_copies_call missing.copies set "$missing"
    expect baskets.bad error
    expect_baskets bad  "$winroot\\Mail"  error  set  "$(result why.baskets.bad)"
    [[ $(result why.baskets.bad) == "$p\\bad.dll does not load (error "[0-9]*"): it is no 32-bit DLL, or damaged" ]] ||
        fail "$label: a file that is no DLL is said to be '$(result why.baskets.bad)'"
    expect old.running error
    expect_running old.running set "$p\\old.dll has no export $export: an older CHKPK2.dll"

    # One line for each check in the details, as the checks were made; a silent install lists none.
    local want=""
    [ "$silent" = 1 ] || [ "$details_on" = 0 ] ||
        want=$(printf '%s\n' "${want_details[@]}" | sed -E 's/\(error [0-9]+\)/(error N)/')
    [ "$(details)" = "$want" ] ||
        fail "$label: the details hold:"$'\n'"$(details)"$'\n'"expected:"$'\n'"$want"
    [ "$silent" = 1 ] || [ -n "$(result details)" ] || fail "$label: no details were read"
}

build_checks() { # build_checks EXE [MAKENSIS OPTIONS...]
    local exe=$1
    shift
    "$makensis" -V2 -DCHARSET=$charset "-DROOT=$winroot" "-DRESULTS=$(windows_path "$results")" \
        "-DDLL_FILE=$bin/CHKPK2.dll" "-DOUTFILE=$exe" "-X!addincludedir $src/integrations/nsis" "$@" \
        "$src/tests/nsis_checks.nsi" >"$work/makensis.out" 2>&1 && return
    fail "$label: makensis refuses the checks:"; cat "$work/makensis.out"; return 1
}


# What the library itself gives, through the stand-in host, in the file system's order: the whole
# list of the clean installation and its FIRSTUSER, and the many-user one cut as an NSIS string
# cuts it: the longest run of whole names from the start that 1,023 characters and the
# terminator hold.
host_list() { printf '%b' "$(host_var "$1" USERLIST)"; }
library_answers() {
    local many_list name next
    clean_list=$(host_list "$winroot\\Clean")
    clean_first=$(host_var "$winroot\\Clean" FIRSTUSER)
    many_list=$(host_list "$winroot\\Many")
    many_first=$(host_var "$winroot\\Many" FIRSTUSER)
    [ "$(tr -d '\r' <<<"$clean_list" | sort | tr '\n' ' ')" = "ALICE_$tag CAROL_$tag " ] ||
        fail "the stand-in host lists the clean installation as: $clean_list"
    [ ${#many_list} -gt 1200 ] || fail "the many-user list is only ${#many_list} characters"
    many_cut=""
    while IFS= read -r name; do
        name=${name%$'\r'}
        next=${many_cut:+$many_cut$'\r\n'}$name
        [ ${#next} -le 1023 ] || break
        many_cut=$next
    done <<<"$many_list"
}

# The dialog press-key answered shows each text (with --texts).
expect_dialog_texts() { # expect_dialog_texts TEXT...
    local text
    for text in "$@"; do
        tr -d '\r' <"$work/checker.out" | grep -qx "text: $text" || { fail "$label: the dialog does not show '$text':"; cat "$work/checker.out"; }
    done
}
# The copy was closed once, after OK, and ended.
copy_closed() {
    wait "$copy"
    copy=""
    [ "$(closes)" = 1 ] && grep -q '^ended' "$work/copy.log" || { fail "$label: the copy's log after OK:"; cat "$work/copy.log"; }
}

# A 64-bit installer stops makensis with the include's error, the target set ORDER (before or
# after) the include.
refuses_64_bit() { # refuses_64_bit ORDER
    local order=$1 script=$work/target-$1.nsi
    {
        echo 'OutFile "target.exe"'
        [ "$order" = before ] && echo 'Target amd64-unicode'
        echo '!include "CHKPK2.nsh"'
        [ "$order" = after ] && echo 'Target amd64-unicode'
        echo 'Section'
        echo '  ${CHKPK2_CheckPakrel2Loaded} $0'
        echo 'SectionEnd'
    } >"$script"
    if "$makensis" -V2 "-X!addincludedir $src/integrations/nsis" "$script" >"$work/makensis.out" 2>&1; then
        fail "$label: makensis builds an amd64-unicode installer with the target $order the include"
    elif ! grep -q 'CHKPK2.dll is a 32-bit DLL' "$work/makensis.out"; then
        fail "$label: makensis refuses the target $order the include, but not with the include's error:"
        cat "$work/makensis.out"
    fi
}
