/*
 * Gathers the selections of several text pages into one clipboard object. copyOfSelections joins
 * their plain text and notes each selection's document and range in a Part; the PagesMimeData
 * built from these offers HTML beside the text. The first request for HTML reaches makeHtml
 * through retrieveData, which selects the noted ranges again and keeps the result for later
 * requests.
 */
#include "ui/markdown_pages_copy.h"

#include "ui/markdown_browser.h"

#include <QMimeData>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <utility>
#include <vector>

namespace orvantel {
namespace {

class PagesMimeData : public QMimeData {
public:
    struct Part {
        // Not owned: the pointer turns null when the document is deleted, which makeHtml checks
        // before it selects the range.
        QPointer<QTextDocument> document;
        int anchor = 0;
        int position = 0;
    };

    PagesMimeData(const QString& text, std::vector<Part> parts) : parts_(std::move(parts)) { setText(text); }

    QStringList formats() const override { return {QStringLiteral("text/plain"), QStringLiteral("text/html")}; }
    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        if (mimeType != QLatin1String("text/html"))
            return QMimeData::retrieveData(mimeType, type);
        // Null means not made yet. Whatever the first request yields is kept, also the plain
        // fallback, so later requests don't depend on the documents.
        if (html_.isNull())
            html_ = makeHtml();
        return html_;
    }

private:
    // One HTML document: the head of the first page's, then the bodies of all in order.
    QString makeHtml() const {
        QString head;
        QString body;
        for (const Part& part : parts_) {
            // One missing document gives up the rich text of all pages, so that a paste never
            // lacks a part silently.
            if (!part.document)
                return QStringLiteral("<html><body><pre>%1</pre></body></html>").arg(text().toHtmlEscaped());
            QTextCursor cursor(part.document);
            cursor.setPosition(part.anchor);
            cursor.setPosition(part.position, QTextCursor::KeepAnchor);
            const QString html = cursor.selection().toHtml();
            const qsizetype tag = html.indexOf(QLatin1StringView("<body"));
            const qsizetype from = tag < 0 ? -1 : html.indexOf(u'>', tag);
            const qsizetype to = html.lastIndexOf(QLatin1StringView("</body>"));
            if (from < 0 || to < from)
                continue;
            if (head.isEmpty())
                head = html.left(from + 1);
            // Takes what lies strictly between the tags: with the body tag's '>' at 10 and
            // "</body>" at 15, the 4 characters from 11 on.
            body += QStringView(html).sliced(from + 1, to - from - 1);
        }
        // Each page's HTML may bring its own fragment markers; they go, so that one pair encloses
        // the joined bodies.
        body.remove(QLatin1StringView("<!--StartFragment-->"));
        body.remove(QLatin1StringView("<!--EndFragment-->"));
        return (head.isEmpty() ? QStringLiteral("<html><body>") : head) + QStringLiteral("<!--StartFragment-->") + body
               + QStringLiteral("<!--EndFragment--></body></html>");
    }

    std::vector<Part> parts_;
    mutable QString html_;
};

// The plain text of a selection as a copy of it holds it, without making the rich text.
QString plainTextOf(const QTextCursor& cursor) {
    // selectedText() separates blocks with U+2029 rather than a newline, hence the mapping below,
    // one character for one.
    QString text = cursor.selectedText();
    for (QChar& c : text) {
        switch (c.unicode()) {
        case 0x2028: // line separator
        case 0x2029: // paragraph separator
        case 0xFDD0: // start of frame
        case 0xFDD1: // end of frame
            c = QLatin1Char('\n');
            break;
        case 0x00A0:
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return text;
}

} // namespace

QMimeData* copyOfSelections(const QList<MarkdownBrowser*>& pages) {
    QString text;
    std::vector<PagesMimeData::Part> parts;
    for (const MarkdownBrowser* page : pages) {
        const QTextCursor cursor = page->textCursor();
        if (!cursor.hasSelection())
            continue;
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += plainTextOf(cursor);
        parts.push_back({page->document(), cursor.anchor(), cursor.position()});
    }
    if (parts.empty())
        return nullptr;
    // The caller takes ownership of the returned object.
    return new PagesMimeData(MarkdownBrowser::tidyCopiedText(text), std::move(parts));
}

} // namespace orvantel
