#include "markdown/markdown_builder_p.h"

#include "markdown/markdown_chunked_parser.h"

#include <cmark-gfm-core-extensions.h>

#include <QFontMetricsF>
#include <QTextBlock>

#include <cmath>

#include <memory>
#include <vector>

namespace orvantel::markdown_builder {

namespace {

// A QTextTable is laid out as a whole, on every change to it; so a long table is made of several
// tables of markdownTableRowsPerPart rows, with the same column widths, one beneath the other. A
// table cut between chunks comes after whole parts.
// Narrower than this a column wraps most words; a table with more columns than fit the view at
// this width gets the widths of its cells' longest words at least, and scrolls sideways.
constexpr qreal narrowColumn = 4 * metrics::bodySize + 2 * metrics::tableCellPaddingHorizontal;
constexpr qreal unknownViewWidth = 800; // for a rendering made for no view in particular

} // namespace

void DocumentBuilder::enterTable(cmark_node* node) {
    Container table;
    table.kind = Kind::Table;
    int rows = 0;
    for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row))
        ++rows;
    if (continuesPreviousTree(node) && resumeTable(node, rows))
        return;
    table.columns = cmark_gfm_extensions_get_table_columns(node);
    table.alignments = cmark_gfm_extensions_get_table_alignments(node);
    if (rows > 0 && table.columns > 0) {
        beforeStructure();
        QTextTableFormat& format = table.format;
        format.setBorder(1);
        format.setBorderBrush(theme_.border);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderCollapse(false);
        format.setCellSpacing(-1); // adjacent cell borders overlap into one line
        format.setCellPadding(metrics::tableCellPaddingVertical);
        format.setMargin(0);
        format.setAlignment(Qt::AlignLeft);
        format.setLeftMargin(listLevel_ * indentPixels());
        const qreal available = options_.maxImageWidth > 0 ? options_.maxImageWidth - format.leftMargin() : 0;
        table.rowsPerPart = markdownTableRowsPerPart(table.columns);
        const bool wide = table.columns * narrowColumn > (available > 0 ? available : unknownViewWidth);
        if (rows > table.rowsPerPart || wide) {
            table.widths = std::make_shared<TableWidths>();
            table.widths->natural.assign(size_t(table.columns), 0);
            table.widths->longestWord.assign(size_t(table.columns), 0);
            table.widths->available = available;
        }
        table.rowsLeft = rows;
        format.setHeaderRowCount(1);
        format.setTopMargin(takeSpaceAbove(0));
        insertTableRows(table);
        ++tables_;
    }
    stack_.push_back(table);
}

// The rows of `node` go on with the table that the previous tree ended with, whose last part is
// full (a table cut comes after whole parts) and which nothing has followed yet: as if the table
// had not ended, the next row starts its next part.
bool DocumentBuilder::resumeTable(cmark_node* node, int rows) {
    if (!lastTable_ || !stack_.empty() || lastTable_->columns != cmark_gfm_extensions_get_table_columns(node))
        return false;
    Container table = *lastTable_;
    table.alignments = cmark_gfm_extensions_get_table_alignments(node);
    if (!table.table) {
        // Handed over by the page above, which holds the parts so far: the rows go on in a
        // QTextTable of this page, formatted as the next part.
        if (cursor_.position() != handedOverAt_)
            return false;
        beforeStructure();
        table.rowsLeft = rows;
        insertTableRows(table);
        table.row = -1;
        table.column = -1;
        ++tables_;
        stack_.push_back(table);
        return true;
    }
    if (previousFrame_ != table.table)
        return false;
    table.row = table.table->rows() - 1;
    table.column = table.columns;
    table.rowsLeft = rows;
    pendingSpace_ = 0; // what the table's end left for the block after it
    ++tables_;
    partDone_ = true;
    stack_.push_back(table);
    return true;
}

// The next QTextTable of `table`, for as many of its remaining rows as one may hold.
void DocumentBuilder::insertTableRows(Container& table) {
    const int rows = qMin(table.rowsLeft, table.rowsPerPart);
    table.rowBase += table.table ? table.table->rows() : 0;
    table.rowsLeft -= rows;
    if (table.widths)
        table.format.setColumnWidthConstraints(table.widths->applied);
    table.table = cursor_.insertTable(rows, table.columns, table.format);
    if (table.widths)
        table.widths->parts.append(table.table);
    lastTable_ = table;
    // Backgrounds first, while the table is still empty: that is when setting them is cheap.
    for (int row = (table.rowBase + 1) % 2; row < rows; row += 2) {
        for (int column = 0; column < table.columns; ++column)
            formatCell(table, row, column);
    }
    if (quoteFrames_ == 0)
        ++framesInSection_;
    fresh_ = false;
}

void DocumentBuilder::continueTable(Container& table) {
    if (table.widths)
        settleWidths(table);
    leaveFrame(table.table, 0);
    // Between two parts the table may move on to a new section, like any other structure.
    --tables_;
    beforeStructure();
    ++tables_;
    table.format.setHeaderRowCount(0);
    // The borders where the parts meet overlap into one line, as those between rows do.
    table.format.setTopMargin(-table.format.border());
    insertTableRows(table);
    table.row = 0;
}

const QFontMetricsF& DocumentBuilder::metricsFor(const QTextFragment& fragment) {
    const int index = fragment.charFormatIndex();
    auto found = fragmentMetrics_.find(index);
    if (found == fragmentMetrics_.end())
        found = fragmentMetrics_.insert(index,
                                        QFontMetricsF(fragment.charFormat().font().resolve(doc_->defaultFont())));
    return *found;
}

// Each cell of the row just built, on one line and at its longest word, into the table's widths.
void DocumentBuilder::measureRow(const Container& table) {
    TableWidths& widths = *table.widths;
    for (int column = 0; column < table.columns; ++column) {
        const QTextTableCell cell = table.table->cellAt(table.row, column);
        qreal natural = 0;
        qreal longest = 0;
        for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
            const QTextBlock block = it.currentBlock();
            qreal line = 0;
            qreal word = 0; // a word may run on across fragments
            for (QTextBlock::iterator part = block.begin(); !part.atEnd(); ++part) {
                const QTextFragment fragment = part.fragment();
                const QTextCharFormat format = fragment.charFormat();
                if (format.isImageFormat()) {
                    const qreal image = format.toImageFormat().width();
                    line += image;
                    word += image;
                    longest = qMax(longest, word);
                    continue;
                }
                const QFontMetricsF& metrics = metricsFor(fragment);
                const QString text = fragment.text();
                line += metrics.horizontalAdvance(text);
                qsizetype start = 0;
                while (start <= text.size()) {
                    qsizetype space = text.indexOf(u' ', start);
                    if (space < 0)
                        space = text.size();
                    word += metrics.horizontalAdvance(text.mid(start, space - start));
                    longest = qMax(longest, word);
                    if (space < text.size())
                        word = 0;
                    start = space + 1;
                }
            }
            natural = qMax(natural, line);
        }
        widths.natural[size_t(column)] = qMax(widths.natural[size_t(column)], natural);
        widths.longestWord[size_t(column)] = qMax(widths.longestWord[size_t(column)], longest);
    }
}

// Once a part is complete: the columns as wide as their widest cells so far, scaled down to the
// view's width when they do not fit side by side, but never below a column's longest word (the
// table then scrolls sideways with its page). Every part made before gets the new widths too,
// those of this page at once (unless the builder restyles later), those of earlier pages in the
// background.
void DocumentBuilder::settleWidths(const Container& table) {
    TableWidths& widths = *table.widths;
    // The cell's padding, its borders on both sides and two pixels of rounding.
    const qreal extra = 2 * metrics::tableCellPaddingHorizontal + 4;
    qreal natural = 0;
    qreal least = 0;
    for (size_t column = 0; column < widths.natural.size(); ++column) {
        natural += std::ceil(widths.natural[column]) + extra;
        least += std::ceil(widths.longestWord[column]) + extra;
    }
    const bool fits = widths.available <= 0 || natural <= widths.available;
    const bool scrolls = !fits && least >= widths.available;
    QList<QTextLength> lengths;
    lengths.reserve(qsizetype(widths.natural.size()));
    for (size_t column = 0; column < widths.natural.size(); ++column) {
        const qreal full = std::ceil(widths.natural[column]) + extra;
        const qreal word = std::ceil(widths.longestWord[column]) + extra;
        if (fits) {
            lengths.append(QTextLength(QTextLength::FixedLength, full));
        } else if (scrolls) {
            lengths.append(QTextLength(QTextLength::FixedLength, word));
        } else {
            // What is left beside the longest words goes to the columns by what more they want,
            // in shares of the width, so that the table follows the view's.
            const qreal width = word + (full - word) * (widths.available - least) / (natural - least);
            lengths.append(QTextLength(QTextLength::PercentageLength, 100 * width / widths.available));
        }
    }
    if (lengths == widths.applied)
        return;
    widths.applied = lengths;
    widths.parts.removeAll(nullptr);
    for (const QPointer<QTextTable>& part : std::as_const(widths.parts)) {
        TableRestyle restyle{part, lengths};
        if (part == table.table || (part->document() == doc_ && !restyleLater_))
            restyle.apply();
        else
            addRestyle(restyles_, restyle);
    }
}

// The cell's format is also the character format of its first block. Only rows on the secondary
// background get one of their own; the padding comes from the table and the blocks' margins.
void DocumentBuilder::formatCell(const Container& table, int row, int column) {
    if (!shadedCell_) {
        shadedCell_.emplace();
        shadedCell_->setBackground(theme_.secondaryBackground);
    }
    table.table->cellAt(row, column).setFormat(*shadedCell_);
}

bool DocumentBuilder::enterCell(Container& table) {
    ++table.column;
    if (!table.table || table.column >= table.columns || table.row >= table.table->rows())
        return false;
    cursor_.setPosition(table.table->cellAt(table.row, table.column).firstPosition());

    int alignment = 0;
    switch (table.alignments ? table.alignments[table.column] : 0) {
    case 'c':
        alignment = 1;
        break;
    case 'r':
        alignment = 2;
        break;
    default:
        break;
    }
    std::optional<QTextBlockFormat>& block = cellBlocks_[alignment];
    if (!block) {
        block.emplace();
        block->setLineHeight(metrics::tableCellLineSpacing * metrics::bodySize, QTextBlockFormat::LineDistanceHeight);
        const qreal side = metrics::tableCellPaddingHorizontal - metrics::tableCellPaddingVertical;
        block->setLeftMargin(side);
        block->setRightMargin(side);
        block->setAlignment(alignment == 1 ? Qt::AlignHCenter : alignment == 2 ? Qt::AlignRight : Qt::AlignLeft);
    }
    cursor_.setBlockFormat(*block);
    fresh_ = false;
    if (table.rowBase + table.row == 0)
        pushDerived(Derived::HeaderCell);
    else
        pushFormat(formats_.front());
    return true;
}

// The nodes of the GitHub extensions: tables, their rows and cells, and strikethrough.
bool DocumentBuilder::handleExtension(cmark_iter* iter, cmark_node_type type, bool enter, cmark_node* node) {
    if (type == CMARK_NODE_TABLE) {
        if (enter)
            enterTable(node);
        else
            exitTable();
    } else if (type == CMARK_NODE_TABLE_ROW) {
        if (enter)
            enterRow();
        else
            exitRow();
    } else if (type == CMARK_NODE_TABLE_CELL) {
        if (enter) {
            if (!enterCell(stack_.back()))
                cmark_iter_reset(iter, node, CMARK_EVENT_EXIT);
        } else {
            popFormat();
        }
    } else if (type == CMARK_NODE_STRIKETHROUGH) {
        if (enter)
            pushDerived(Derived::StrikeOut);
        else
            popFormat();
    } else {
        return false;
    }
    return true;
}

void DocumentBuilder::exitTable() {
    Container table = stack_.back();
    stack_.pop_back();
    partDone_ = false;
    if (table.table) {
        if (table.widths)
            settleWidths(table);
        leaveFrame(table.table, metrics::blockSpaceBelow);
        --tables_;
    }
}

void DocumentBuilder::enterRow() {
    Container& table = stack_.back();
    partDone_ = false;
    ++table.row;
    table.column = -1;
    if (table.table && table.row >= table.table->rows() && table.rowsLeft > 0)
        continueTable(table);
}

void DocumentBuilder::exitRow() {
    Container& table = stack_.back();
    table.column = table.columns;
    if (table.widths && table.table && table.row < table.table->rows())
        measureRow(table);
    partDone_ = table.table && table.row + 1 >= table.table->rows();
}

} // namespace orvantel::markdown_builder

namespace orvantel {

void addRestyle(QList<TableRestyle>& restyles, const TableRestyle& restyle) {
    for (TableRestyle& waiting : restyles) {
        if (waiting.part == restyle.part) {
            waiting.widths = restyle.widths;
            return;
        }
    }
    restyles.append(restyle);
}

void TableRestyle::apply() const {
    if (!part)
        return;
    QTextTableFormat format = part->format();
    format.setColumnWidthConstraints(widths);
    part->setFormat(format);
}

} // namespace orvantel
