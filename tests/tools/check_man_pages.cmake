# The man pages made from the tool's help: mirbax.1 lists every command, and
# each command's page is headed with its own name (MIRBAX-ACQUIRE(1)) and
# holds its usage whole in its synopsis.   -DDIR=<man dir> -DCOMMANDS=<;-list>
if(NOT COMMANDS)
  message(FATAL_ERROR "no commands given")
endif()
file(READ ${DIR}/mirbax.1 main_page)
if(NOT main_page MATCHES "\n\\.TH MIRBAX \"1\"")
  message(SEND_ERROR "mirbax.1 is not headed MIRBAX(1)")
endif()
foreach(command IN LISTS COMMANDS)
  if(NOT main_page MATCHES "\n\\.TP\n${command}\n")
    message(SEND_ERROR "mirbax.1 does not list ${command}")
  endif()
  file(READ ${DIR}/mirbax-${command}.1 page)
  string(TOUPPER "${command}" upper)
  if(NOT page MATCHES "\n\\.TH MIRBAX-${upper} \"1\"")
    message(SEND_ERROR "mirbax-${command}.1 is not headed MIRBAX-${upper}(1)")
  endif()
  if(NOT page MATCHES "\n\\.SH NAME\nmirbax-${command} ")
    message(SEND_ERROR "mirbax-${command}.1 is not named mirbax-${command}")
  endif()
  # The synopsis: the usage, its continuation lines joined, before the
  # description (nothing of it left there).
  if(NOT page MATCHES "\\.SH SYNOPSIS\n\\.B mirbax\n[^\n]*${command}[^\n]*\n(\\.br\n\\.B mirbax\n[^\n]*\n)*\\.SH DESCRIPTION\n[^[]")
    message(SEND_ERROR "mirbax-${command}.1 lacks the whole usage of ${command} in its synopsis")
  endif()
endforeach()
