#!/usr/bin/env python3
"""Writes the manual page and the bash and zsh completions of `kovra` from the program's own --help texts
and format list, so that they name exactly the commands, options and formats the built program has.
Usage: make_cli_docs.py KOVRA_BINARY OUT_DIR   (writes kovra.1, kovra.bash and _kovra)"""
import os
import re
import subprocess
import sys


def help_of(binary, words):
    out = subprocess.run([binary, *words, "--help"], capture_output=True, text=True, check=True).stdout
    return out.replace(binary, "kovra")


def subcommands(text):
    names, inside = [], False
    for line in text.splitlines():
        if line.startswith("Subcommands:"):
            inside = True
        elif inside and re.match(r"^  \S", line):
            names.append(line.split()[0])
        elif inside and line.strip() == "":
            inside = False
    return names


def roff(text):
    return "\n".join(("\\&" + l if l.startswith((".", "'")) else l).replace("\\", "\\\\").replace("\\\\&", "\\&")
                     for l in text.splitlines())


def commands(binary, words=()):
    text = help_of(binary, list(words))
    subs = subcommands(text)
    if words and not subs:
        return [(" ".join(words), text)]
    found = []
    for s in subs:
        found += commands(binary, (*words, s))
    return found


def options_of(text):
    opts = []
    for line in text.splitlines():
        for m in re.finditer(r"(?:^|[ ,])(--?[A-Za-z][\w-]*)", line.split("  ")[1] if line.startswith("  ") and len(line.split("  ")) > 1 else ""):
            if m.group(1) not in opts:
                opts.append(m.group(1))
    return opts


# Options whose value is a file or folder, completed as such; --formats completes format names.
FILE_OPTIONS = {"--save", "--map", "--report", "--image", "--resume"}
DIR_OPTIONS = {"--recover", "--out"}


def completions(cmds, formats, out_dir):
    tops = sorted({name.split()[0] for name, _ in cmds})
    scans = [name.split()[1] for name, _ in cmds if name.startswith("scan ")]
    per_cmd = {name: options_of(text) for name, text in cmds}
    bash = ["# bash completion for kovra (generated from the program's --help)", "_kovra() {",
            "  local cur prev words cword",
            "  _init_completion || return",
            '  local cmd="${words[1]}"',
            '  [[ "$cmd" == scan && ${#words[@]} -gt 2 ]] && cmd="scan ${words[2]}"',
            "  case \"$prev\" in",
            "    --formats) local pre=; [[ $cur == *,* ]] && pre=\"${cur%,*},\"",
            "      COMPREPLY=($(compgen -P \"$pre\" -W \"%s\" -- \"${cur##*,}\")); compopt -o nospace; return ;;"
            % " ".join(formats),
            "    %s) _filedir; return ;;" % "|".join(sorted(FILE_OPTIONS)),
            "    %s) _filedir -d; return ;;" % "|".join(sorted(DIR_OPTIONS)),
            "  esac",
            "  if [[ $cword -eq 1 ]]; then COMPREPLY=($(compgen -W \"%s --help --version\" -- \"$cur\")); return; fi"
            % " ".join(tops),
            "  if [[ ${words[1]} == scan && $cword -eq 2 ]]; then COMPREPLY=($(compgen -W \"%s\" -- \"$cur\")); return; fi"
            % " ".join(scans),
            "  case \"$cmd\" in"]
    for name, opts in per_cmd.items():
        bash.append("    \"%s\") [[ $cur == -* ]] && COMPREPLY=($(compgen -W \"%s\" -- \"$cur\")) || _filedir ;;"
                    % (name, " ".join(opts)))
    bash += ["  esac", "}", "complete -F _kovra kovra", ""]
    zsh = ["#compdef kovra", "# zsh completion for kovra (generated from the program's --help)", "_kovra() {",
           "  local -a formats; formats=(%s)" % " ".join(formats),
           "  local cmd=${words[2]}", '  [[ $cmd == scan && $CURRENT -gt 3 ]] && cmd="scan ${words[3]}"',
           "  if (( CURRENT == 2 )); then compadd -- %s --help --version; return; fi" % " ".join(tops),
           "  if [[ ${words[2]} == scan && CURRENT -eq 3 ]]; then compadd -- %s; return; fi" % " ".join(scans),
           "  case ${words[CURRENT-1]} in",
           "    --formats) _values -s , format $formats; return ;;",
           "    %s) _files; return ;;" % "|".join(sorted(FILE_OPTIONS)),
           "    %s) _files -/; return ;;" % "|".join(sorted(DIR_OPTIONS)),
           "  esac",
           "  case $cmd in"]
    for name, opts in per_cmd.items():
        zsh.append("    \"%s\") if [[ $PREFIX == -* ]]; then compadd -- %s; else _files; fi ;;" % (name, " ".join(opts)))
    zsh += ["  esac", "}", '_kovra "$@"', ""]
    with open(os.path.join(out_dir, "kovra.bash"), "w") as f:
        f.write("\n".join(bash))
    with open(os.path.join(out_dir, "_kovra"), "w") as f:
        f.write("\n".join(zsh))


def main():
    binary, out_dir = sys.argv[1], sys.argv[2]
    version = subprocess.run([binary, "--version"], capture_output=True, text=True).stdout.splitlines()[0].split()[-1]
    cmds = commands(binary)
    page = [f'.TH KOVRA 1 "" "kovra {version}" "User Commands"',
            ".SH NAME", "kovra \\- recover lost and deleted photos, media and documents from drives and images",
            ".SH SYNOPSIS"]
    for name, text in cmds:
        usage = next(l for l in text.splitlines() if l.startswith("Usage:"))
        page += [".br", "\\fBkovra " + name + "\\fR " + usage.split(name, 1)[-1].strip()]
    page += [".SH DESCRIPTION",
             "\\fBkovra\\fR reads a drive, a partition or an image of one, always read-only, and finds files on it.",
             "\\fBscan lost\\fR carves the whole medium by content; \\fBscan deleted\\fR reads the FAT, FAT32, "
             "exFAT or NTFS structures of a volume and lists existing and deleted entries. A scan can be saved to "
             "a .kvi file, shown, reported and recovered later.",
             ".PP",
             "SOURCE is a block device, a drive number from \\fBkovra drives\\fR, a raw image, the first part of a "
             "split raw image (.001 or .aa), or the first segment of an Expert Witness image (.E01).",
             ".SH COMMANDS"]
    for name, text in cmds:
        body = "\n".join(l for l in text.splitlines() if not l.startswith("Usage:"))
        page += [".SS kovra " + name, ".nf", roff(body.strip()), ".fi"]
    page += [".SH EXIT STATUS",
             ".TP", "0", "done",
             ".TP", "1", "another error",
             ".TP", "2", "usage error, or an output that cannot be used (checked before the source is read)",
             ".TP", "3", "the source cannot be opened, or parts of it could not be read",
             ".TP", "4", "interrupted; what was found is kept",
             ".SH EXAMPLES", ".nf",
             "ddrescue /dev/sdb card.img card.map",
             "kovra scan lost card.img --map card.map --formats images --save card.kvi",
             "kovra recover card.kvi --out recovered",
             "",
             "ewfacquire /dev/sdb",
             "kovra scan deleted image.E01 --recover recovered",
             ".fi",
             ".SH SEE ALSO", "\\fBkovrarecovery\\fR(1)", ""]
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "kovra.1"), "w") as f:
        f.write("\n".join(page))
    formats = subprocess.run([binary, "formats", "--names"], capture_output=True, text=True, check=True).stdout.split()
    completions(cmds, formats, out_dir)


if __name__ == "__main__":
    main()
