/*
 * Measures the texts of a laid-out window and reports those that get too little room. cutTexts
 * makes one Finder, checks the title if the widget is a window, then walks down the children that
 * are not hidden, picking a measuring method by widget class. For labels, buttons, group boxes and
 * placeholders that method works out a text size and a room in the widget's own coordinates and
 * hands both to place, which aligns the text, asks visiblePart what the parents leave of it and
 * adds a line through cut. Headers do their own comparing. Nothing here activates a layout, so the
 * geometry must be final before the call.
 */
#include "QtWidgetTexts.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QStyleOptionHeader>
#include <QTextDocument>
#include <QtMath>
#include <sstream>

namespace qttest {

namespace {

std::string describe(const QWidget& widget)
{
    const QString name = widget.objectName().isEmpty() ? QStringLiteral("(unnamed)") : widget.objectName();
    return name.toStdString() + " (" + widget.metaObject()->className() + ")";
}

// A button's or box's caption as drawn: "&&" shows one ampersand, a single one marks a mnemonic.
QString shownCaption(const QString& text)
{
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        // "Save && &Quit" becomes "Save & Quit". An ampersand at the very end has nothing to mark
        // and is kept.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// The part of the rectangle (in the widget's coordinates) that its parents up to the window leave
// visible. Along an axis a scroll area scrolls, neither its viewport nor what holds the scroll area
// cuts: the user brings that part in.
QRect visiblePart(const QWidget& widget, const QWidget& window, QRect rect)
{
    const QWidget* child = &widget;
    QPoint offset; // of the widget in the current parent's coordinates
    bool scrollsAcross = false;
    bool scrollsDown = false;
    while (child != &window && child->parentWidget() != nullptr) {
        // The offset grows by one position per level, so it always leads from the widget's
        // coordinates to those of the parent now looked at.
        offset += child->pos();
        const QWidget* parent = child->parentWidget();
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
            area != nullptr && area->viewport() == parent) {
            // Once set, these flags stay set for the parents further out, since scrolling moves
            // the text within all of them. Only a bar policy of always off counts as not
            // scrolling; a bar shown as needed does scroll.
            scrollsAcross = scrollsAcross || area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
            scrollsDown = scrollsDown || area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
        }
        QRect room = parent->rect();
        const QRect placed = rect.translated(offset);
        // With the room stretched to the rectangle's own edges, the intersection below leaves this
        // axis as it is.
        if (scrollsAcross) {
            room.setLeft(placed.left());
            room.setRight(placed.right());
        }
        if (scrollsDown) {
            room.setTop(placed.top());
            room.setBottom(placed.bottom());
        }
        // The parent's room is brought back into widget coordinates before it cuts. A rectangle 60
        // wide, in a widget at x 10 of a parent 50 wide, meets a room from -10 to 39 and keeps 40
        // pixels.
        rect &= room.translated(-offset);
        child = parent;
    }
    return rect;
}

// Gathers the findings for one window in the order of the walk. It holds only a reference to the
// window, which must outlive it.
class Finder {
public:
    explicit Finder(const QWidget& window) : m_window(window) {}

    std::string findings() const { return m_out.str(); }

    // A text of the given size placed in the room by the alignment, cut by the room or the parents.
    // Fonts keep room above and below the letters of a line: with the metrics, only the letters
    // must show (a text box a little lower than the font's line still shows them whole).
    void place(const QWidget& widget, const QString& text, QSize size, const QRect& room, Qt::Alignment alignment,
               const QFontMetrics* metrics = nullptr)
    {
        const QRect box = QStyle::alignedRect(widget.layoutDirection(), alignment, size, room);
        QRect ink = box;
        // Only the first line's top and the last line's bottom can be trimmed, as the lines
        // between fill the box. The width stays that of the whole text.
        if (metrics != nullptr && !text.isEmpty()) {
            const QStringList lines = text.split(QLatin1Char('\n'));
            // Tight rectangles are relative to the baseline, with tops above it negative: with an
            // ascent of 12 and letters reaching 9 up, the letters start 3 pixels below the top of
            // the box.
            ink.setTop(box.top() + metrics->ascent() + metrics->tightBoundingRect(lines.first()).top());
            ink.setBottom(box.bottom() - metrics->descent() + metrics->tightBoundingRect(lines.last()).bottom());
        }
        const QRect seen = visiblePart(widget, m_window, ink);
        // The widget's own room is tested first, so a text that fails there gets one line and the
        // parents are not blamed as well.
        if (size.width() > room.width() || !room.contains(ink))
            cut(widget, text, QSize(size.width(), ink.height()), room.size(), "");
        else if (seen != ink)
            cut(widget, text, QSize(size.width(), ink.height()), seen.size(), " where its parents show it");
    }

    void cut(const QWidget& widget, const QString& text, QSize needs, QSize has, const char* where)
    {
        m_out << describe(widget) << " \"" << text.toStdString() << "\": needs " << needs.width() << "x"
              << needs.height() << " px, has " << has.width() << "x" << has.height() << where << "\n";
    }

    void label(const QLabel& label)
    {
        // A label that shows a picture has no text to measure.
        if (label.text().isEmpty() || !label.pixmap(Qt::ReturnByValue).isNull())
            return;
        const QFontMetrics metrics(label.font());
        QRect room = label.contentsRect().adjusted(label.margin(), label.margin(), -label.margin(), -label.margin());
        // A negative indent means QLabel chooses: none without a frame, else half the width of an
        // "x" less the margin. An "x" 8 wide and a margin of 1 give 3.
        int indent = label.indent();
        if (indent < 0 && label.frameWidth() > 0)
            indent = metrics.horizontalAdvance(QLatin1Char('x')) / 2 - label.margin();
        // visualAlignment turns left and right round for right-to-left layouts and marks the
        // result as absolute, so alignedRect in place does not turn it a second time.
        const Qt::Alignment align = QStyle::visualAlignment(label.layoutDirection(), label.alignment());
        if (indent > 0) {
            if (align & Qt::AlignLeft)
                room.setLeft(room.left() + indent);
            if (align & Qt::AlignRight)
                room.setRight(room.right() - indent);
            if (align & Qt::AlignTop)
                room.setTop(room.top() + indent);
            if (align & Qt::AlignBottom)
                room.setBottom(room.bottom() - indent);
        }
        const bool rich = label.textFormat() == Qt::RichText ||
                          (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
        QSize size;
        QString shown = label.text();
        if (rich) {
            QTextDocument document;
            document.setDefaultFont(label.font());
            // The document's default margin would be added to the measured size on every side.
            document.setDocumentMargin(0);
            document.setHtml(label.text());
            // The report quotes the text as read, without its markup.
            shown = document.toPlainText();
            if (label.wordWrap())
                document.setTextWidth(room.width());
            size = QSize(qCeil(document.idealWidth()), qCeil(document.size().height()));
        } else if (label.wordWrap()) {
            // The great height leaves room for as many lines as wrapping needs, so the result
            // tells the true height. A single word wider than the room still gives a greater width
            // and is reported.
            const int horizontal = int(align & Qt::AlignHorizontal_Mask);
            size = metrics
                       .boundingRect(QRect(0, 0, room.width(), 100000), horizontal | Qt::AlignTop | Qt::TextWordWrap,
                                     shown)
                       .size();
        } else {
            size = metrics.size(0, shown);
        }
        // Wrapped and rich texts break into lines that splitting at newlines would not find, and
        // rich text may mix fonts, so they go without metrics and their whole box must fit.
        place(label, shown, size, room, align, rich || label.wordWrap() ? nullptr : &metrics);
    }

    // The style tells how much of the button is left for its contents. Buttons other than push
    // buttons, check boxes and radio buttons are passed over.
    void button(const QAbstractButton& button)
    {
        const QString shown = shownCaption(button.text());
        if (shown.isEmpty())
            return;
        QStyleOptionButton option;
        option.initFrom(&button);
        option.text = button.text();
        option.icon = button.icon();
        option.iconSize = button.iconSize();
        QStyle::SubElement element;
        if (qobject_cast<const QPushButton*>(&button))
            element = QStyle::SE_PushButtonContents;
        else if (qobject_cast<const QCheckBox*>(&button))
            element = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<const QRadioButton*>(&button))
            element = QStyle::SE_RadioButtonContents;
        else
            return;
        const QRect room = button.style()->subElementRect(element, &option, &button);
        // The raw text is measured because this flag already leaves out the mnemonic ampersands;
        // the stripped caption serves the report and the letter heights.
        QSize size = button.fontMetrics().size(Qt::TextShowMnemonic, button.text());
        // The icon takes its width and a gap of 4 from the same room: a 16 pixel icon adds 20.
        if (!button.icon().isNull())
            size.rwidth() += button.iconSize().width() + 4;
        const Qt::Alignment align =
            element == QStyle::SE_PushButtonContents ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter;
        const QFontMetrics metrics = button.fontMetrics();
        place(button, shown, size, room, align, &metrics);
    }

    void groupBox(const QGroupBox& box)
    {
        const QString shown = shownCaption(box.title());
        if (shown.isEmpty())
            return;
        QStyleOptionGroupBox option;
        option.initFrom(&box);
        option.text = box.title();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        // The check box stands beside the title and moves it, so the style must know of it to
        // place the label.
        if (box.isCheckable())
            option.subControls |= QStyle::SC_GroupBoxCheckBox;
        option.textAlignment = box.alignment();
        const QRect label = box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &box);
        const QSize size = box.fontMetrics().size(Qt::TextShowMnemonic, box.title());
        // The style gives the label the text's size wherever it is; it is cut where the box ends.
        const QFontMetrics metrics = box.fontMetrics();
        // A label 120 wide at x 8 in a box 100 wide keeps 92 pixels of room and is reported.
        place(box, shown, size, label.intersected(box.rect()), Qt::AlignCenter, &metrics);
    }

    // Sections are not widgets, so each is measured here from the model's text and the section's
    // geometry, by logical index throughout.
    void header(const QHeaderView& header)
    {
        const QAbstractItemModel* model = header.model();
        if (model == nullptr)
            return;
        const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
        const QRect viewport = header.viewport()->rect();
        for (int section = 0; section < header.count(); ++section) {
            if (header.isSectionHidden(section))
                continue;
            const QString text = model->headerData(section, header.orientation(), Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue;
            // A font given by the model for the section wins over the header's own.
            QFont font = header.font();
            const QVariant modelFont = model->headerData(section, header.orientation(), Qt::FontRole);
            if (modelFont.canConvert<QFont>())
                font = qvariant_cast<QFont>(modelFont);
            const QSize size = QFontMetrics(font).size(0, text);
            const int position = header.sectionViewportPosition(section);
            QRect cell = header.orientation() == Qt::Horizontal
                             ? QRect(position, 0, header.sectionSize(section), viewport.height())
                             : QRect(0, position, viewport.width(), header.sectionSize(section));
            // The margin goes off both sides: a section 60 wide with a margin of 4 leaves 52.
            const QRect room = cell.adjusted(margin, 0, -margin, 0);
            // Here the full line height must fit, without the allowance for letters that place
            // makes. A section already reported skips the check against the header's end.
            if (size.width() > room.width() || size.height() > room.height()) {
                cut(header, text, size, room.size(), "");
                continue;
            }
            // A section that runs past the header's end is cut there when nothing scrolls it in.
            auto* view = qobject_cast<const QAbstractScrollArea*>(header.parentWidget());
            // The bars belong to the view that holds the header. A header without such a parent
            // counts as not scrolling.
            const bool scrolls = view != nullptr && (header.orientation() == Qt::Horizontal
                                                         ? view->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
                                                         : view->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
            const QRect text_rect =
                QStyle::alignedRect(header.layoutDirection(), header.defaultAlignment(), size, room);
            if (!scrolls && !viewport.contains(text_rect))
                cut(header, text, size, (viewport & room).size(), " where the header ends");
        }
    }

    void placeholder(const QLineEdit& edit)
    {
        // The placeholder shows only while the edit is empty.
        if (!edit.text().isEmpty() || edit.placeholderText().isEmpty())
            return;
        // The style needs the frame width and the contents rectangle to find the text's room, so
        // the option is filled as the line edit's own would be.
        QStyleOptionFrame option;
        option.initFrom(&edit);
        option.rect = edit.contentsRect();
        option.lineWidth =
            edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        const QMargins margins = edit.textMargins();
        // QLineEdit keeps 2 pixels beside its text on each side.
        const QRect room = edit.style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, &edit)
                               .adjusted(margins.left() + 2, margins.top(), -margins.right() - 2, -margins.bottom());
        const QSize size(edit.fontMetrics().horizontalAdvance(edit.placeholderText()), edit.fontMetrics().height());
        const QFontMetrics metrics = edit.fontMetrics();
        place(edit, edit.placeholderText(), size, room,
              QStyle::visualAlignment(edit.layoutDirection(), edit.alignment()), &metrics);
    }

    void title(const QWidget& window)
    {
        if (window.windowTitle().isEmpty())
            return;
        const int needs = windowWidthForTitle(window.windowTitle());
        if (needs > window.width()) {
            m_out << "window " << describe(window) << " title \"" << window.windowTitle().toStdString() << "\": needs "
                  << needs << " px beside a frame's buttons, has " << window.width() << "\n";
        }
    }

    // The widget and every shown widget under it, windows of their own left out.
    void walk(const QWidget& widget)
    {
        // The variables named label, button and header hide the methods of the same name, hence
        // the calls through this.
        if (auto* label = qobject_cast<const QLabel*>(&widget))
            this->label(*label);
        else if (auto* button = qobject_cast<const QAbstractButton*>(&widget))
            this->button(*button);
        else if (auto* box = qobject_cast<const QGroupBox*>(&widget))
            groupBox(*box);
        else if (auto* header = qobject_cast<const QHeaderView*>(&widget))
            this->header(*header);
        else if (auto* edit = qobject_cast<const QLineEdit*>(&widget))
            placeholder(*edit);
        for (const QObject* object : widget.children()) {
            auto* child = qobject_cast<const QWidget*>(object);
            // isHidden asks about the child itself, not whether its parents are on screen. Passing
            // over a hidden child leaves out everything below it too.
            if (child != nullptr && !child->isWindow() && !child->isHidden())
                walk(*child);
        }
    }

private:
    const QWidget& m_window;
    std::ostringstream m_out;
};

} // namespace

int windowWidthForTitle(const QString& title)
{
    const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    // With a title font 16 high, three buttons take 3 * (16 + 8) = 72 pixels. That is counted on
    // both sides, so a title 200 wide needs 344.
    const int frameButtons = 3 * (metrics.height() + 8);
    return metrics.horizontalAdvance(title) + 2 * frameButtons;
}

std::string cutTexts(const QWidget& window)
{
    Finder finder(window);
    // An embedded widget has no title bar, so only its contents are checked.
    if (window.isWindow())
        finder.title(window);
    finder.walk(window);
    return finder.findings();
}

} // namespace qttest
