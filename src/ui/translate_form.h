#pragma once

#include "i18n/ini_file.h"
#include "i18n/translator.h"

#include <QString>
#include <QStringList>

class QWidget;

// Applies the window's section of the translator's language file (named after the window's
// object name, see TTranslator::sectionOf) to the window and its controls. Without a loaded file
// the window keeps its texts.
void translateForm(const TTranslator& translator, QWidget* window);
// The entries of the window's section that translateForm() cannot apply; empty without a loaded
// file.
QStringList unmatchedEntries(const TTranslator& translator, QWidget* window);

// Applies a window section of a language file to the window and its descendants: "FormTitle"
// becomes the window title; "<control>.<property>" sets a text property and
// "<control>.<property>.<anything>" replaces a list with the value split at "|". Controls and
// properties match without regard to letter case; entries that cannot be applied are skipped.
void applyWindowSection(const TIniFile& file, const QString& section, QWidget* window);

// The entries of the section that applyWindowSection() would skip: no ".", no such control, no
// such property or a property of another kind. Used to check the shipped language files against
// the real windows.
QStringList unmatchedWindowEntries(const TIniFile& file, const QString& section, QWidget* window);
