#!/bin/sh
# The tool's help as help2man reads a synopsis: "Usage:", the word help2man
# looks for, for the tool's "usage:"; a usage line continued on indented
# lines joined into one; each further form ("  mirbax dio ... write ...")
# an "or:" line.  MIRBAX_TOOL names the tool; the arguments are its.
"$MIRBAX_TOOL" "$@" | awk '
  usage && /^$/ { print line; usage = 0; print; next }
  NR == 1 && /^usage:/ { usage = 1; line = "Usage:" substr($0, 7); next }
  usage && /^ +mirbax / { print line; sub(/^ +/, ""); line = "  or: " $0; next }
  usage { sub(/^ +/, ""); line = line " " $0; next }
  { print }
  END { if (usage) print line }'
