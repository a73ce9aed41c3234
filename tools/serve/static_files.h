// The page and its files, from one folder (share/mirbax/www once
// installed): "/" is index.html; other files are named by one path
// component of letters, digits, '.', '_' and '-' (no folders, no hidden
// files), so no request reaches outside the folder.
#pragma once

#include <string>

#include "http_message.h"

namespace mirbax::tool::serve {

HttpResponse ServeStatic(const std::string &directory, const std::string &path);

// The page's folder: beside an installed tool ($prefix/share/mirbax/www),
// else the source tree's (a tool run from its build tree).
std::string FindStaticDirectory();

}  // namespace mirbax::tool::serve
