#pragma once
// The about box (ABOUT): the program's version and build, and two links,
// the web site and the support address, opened only through the desktop's
// address opener (which takes web and mail addresses and nothing else).

#include <string>

class QWidget;

int RunAboutBox(QWidget* parent);

// The address a link text opens: a bare mail address gets "mailto:".
std::string AboutLinkAddress(const std::string& linkText);
