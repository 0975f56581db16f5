// Opens the legal dialog once per line read from standard input, as Halvard or updater would from
// wherever this program has been copied, and prints what the user would see: each warning box
// ("WARNING <title>|<text>", answered with OK) and the text ("TEXT <text>"), then "END <n>".
// Line breaks print as "\n", so each report is one line.
#include "QtWidgetTestLoop.h"

#include "legal/LegalDlg.h"

#include <QPlainTextEdit>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

std::string oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n")).toStdString();
}

} // namespace

int main()
{
    qttest::ensureWidgetApplication();
    std::string line;
    int opened = 0;
    while (std::getline(std::cin, line)) {
        qttest::ModalAnswerer boxes;
        boxes.queue(QMessageBox::Ok);
        LegalDlg dialog;
        for (const auto& prompt : boxes.prompts())
            std::printf("WARNING %s|%s\n", oneLine(prompt.title).c_str(), oneLine(prompt.text).c_str());
        auto* text = dialog.findChild<QPlainTextEdit*>(QStringLiteral("m_textArea"));
        std::printf("TEXT %s\n", text != nullptr ? oneLine(text->toPlainText()).c_str() : "(none)");
        std::printf("END %d\n", ++opened);
        std::fflush(stdout);
    }
    return 0;
}
