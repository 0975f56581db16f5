// The Qt Widgets classes that many of the Qt modules' sources include (counted from the
// build's dependency files), for the targets that link Qt Widgets.
#pragma once
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
