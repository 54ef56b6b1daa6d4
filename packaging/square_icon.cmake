# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>
# Writes the logo centred on a square page, as a new SVG whose root holds the
# logo's own <svg> element nested inside it.
#   cmake -DLOGO=<logo.svg> -DOUT=<icon.svg> -P square_icon.cmake
file(READ ${LOGO} logo)
# Anything before the root element (an XML declaration) cannot be nested.
string(FIND "${logo}" "<svg" start)
string(SUBSTRING "${logo}" ${start} -1 logo)
string(REGEX MATCH "<svg[^>]*>" root "${logo}")
string(REGEX MATCH "[ \t\n]width=\"([0-9]+)\"" _ "${root}")
set(width ${CMAKE_MATCH_1})
string(REGEX MATCH "[ \t\n]height=\"([0-9]+)\"" _ "${root}")
set(height ${CMAKE_MATCH_1})
if(NOT width OR NOT height)
  message(FATAL_ERROR "${LOGO}: the root <svg> element needs whole-number width and height attributes")
endif()

if(width GREATER height)
  set(side ${width})
else()
  set(side ${height})
endif()
math(EXPR x "(${side} - ${width}) / 2")
math(EXPR y "(${side} - ${height}) / 2")

string(REPLACE "<svg " "<svg x=\"${x}\" y=\"${y}\" " nested "${root}")
string(REPLACE "${root}" "${nested}" logo "${logo}")
file(WRITE ${OUT}
  "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ${side} ${side}\" width=\"${side}\" height=\"${side}\">\n"
  "${logo}</svg>\n")
