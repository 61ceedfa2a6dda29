#include "markdown/markdown_builder_p.h"

#include "markdown/markdown_chunked_parser.h"

#include <cmark-gfm-core-extensions.h>

#include <QFontMetricsF>

#include <memory>
#include <vector>

namespace orvantel::markdown_builder {

namespace {

// A QTextTable is laid out as a whole, on every change to it; so a long table is made of several
// tables of this many rows, with the same column widths, one beneath the other. A table cut
// between chunks comes after whole parts.
constexpr int maxRowsPerTable = markdownTableRowsPerCut;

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
        if (rows > maxRowsPerTable)
            format.setColumnWidthConstraints(columnWidths(node, table.columns));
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
    const int rows = qMin(table.rowsLeft, maxRowsPerTable);
    table.rowBase += table.table ? table.table->rows() : 0;
    table.rowsLeft -= rows;
    table.table = cursor_.insertTable(rows, table.columns, table.format);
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

// Widths for the columns of a table made of several QTextTables, which would each find widths
// of their own: every column as wide as its widest text in the first rows, in proportion to the
// view's width when they do not fit side by side.
QList<QTextLength> DocumentBuilder::columnWidths(cmark_node* node, int columns) const {
    QFont headerFont = theme_.bodyFont();
    headerFont.setBold(true);
    const QFontMetricsF header(headerFont);
    const QFontMetricsF body(theme_.bodyFont());
    const qreal padding = 2 * metrics::tableCellPaddingHorizontal + 1;
    std::vector<qreal> widths(size_t(columns), padding);
    int rowIndex = 0;
    for (cmark_node* row = cmark_node_first_child(node); row && rowIndex < maxRowsPerTable;
         row = cmark_node_next(row), ++rowIndex) {
        int column = 0;
        for (cmark_node* cell = cmark_node_first_child(row); cell && column < columns;
             cell = cmark_node_next(cell), ++column) {
            QString text;
            const std::unique_ptr<cmark_iter, IteratorDeleter> iter(cmark_iter_new(cell));
            for (cmark_event_type event = cmark_iter_next(iter.get()); event != CMARK_EVENT_DONE;
                 event = cmark_iter_next(iter.get())) {
                cmark_node* inner = cmark_iter_get_node(iter.get());
                if (event == CMARK_EVENT_ENTER && cmark_node_get_literal(inner))
                    text += literalText(inner);
            }
            const qreal width = (rowIndex == 0 ? header : body).horizontalAdvance(text) + padding;
            widths[size_t(column)] = qMax(widths[size_t(column)], width);
        }
    }
    qreal total = 0;
    for (const qreal width : widths)
        total += width;
    const qreal available = options_.maxImageWidth - listLevel_ * indentPixels();
    const bool fits = options_.maxImageWidth > 0 && total <= available;
    QList<QTextLength> lengths;
    lengths.reserve(columns);
    for (const qreal width : widths) {
        lengths.append(fits ? QTextLength(QTextLength::FixedLength, width)
                            : QTextLength(QTextLength::PercentageLength, 100 * width / total));
    }
    return lengths;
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
    partDone_ = table.table && table.row + 1 >= table.table->rows();
}

} // namespace orvantel::markdown_builder
