#pragma once

class QWidget;

// Each builder fills an empty tab page of the main window with the controls of one tab sheet.
// Every control gets its object name, caption, range and initial enabled and visible state; the
// window and the language files find the controls by name.
void buildRGaugeInputTab(QWidget* page);
void buildRGaugeOutputTab(QWidget* page);
void buildRGaugeConfigurationTab(QWidget* page);
void buildNTideInputTab(QWidget* page);
void buildNTideOutputTab(QWidget* page);
void buildNTideLiveTab(QWidget* page);
void buildServiceTab(QWidget* page);
