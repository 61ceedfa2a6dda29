/*
 * Turns a cmark table node into a QTextTable in the document being built. Entering the table
 * counts its rows, inserts the whole grid at the cursor and shades every second body row; entering
 * a cell then moves the cursor into the grid and sets the block and character formats for its
 * text. The two steps meet in the Container pushed on the stack, whose row and column select the
 * cell.
 */
#include "ui/markdown_builder_p.h"

#include <cmark-gfm-core-extensions.h>

namespace orvantel::markdown_builder {

void DocumentBuilder::enterTable(cmark_node* node) {
    Container table;
    table.kind = Kind::Table;
    int rows = 0;
    for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row))
        ++rows;
    table.columns = cmark_gfm_extensions_get_table_columns(node);
    // The array belongs to the cmark node, so the tree must stay alive until the last cell has
    // been entered.
    table.alignments = cmark_gfm_extensions_get_table_alignments(node);
    if (rows > 0 && table.columns > 0) {
        beforeStructure();
        QTextTableFormat format;
        format.setBorder(1);
        format.setBorderBrush(theme_.border);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderCollapse(false);
        format.setCellSpacing(-1); // adjacent cell borders overlap into one line
        format.setCellPadding(metrics::tableCellPaddingVertical);
        format.setMargin(0);
        format.setHeaderRowCount(1);
        format.setAlignment(Qt::AlignLeft);
        format.setTopMargin(takeSpaceAbove(0));
        format.setLeftMargin(listLevel_ * indentPixels());
        table.table = cursor_.insertTable(rows, table.columns, format);
        // Backgrounds first, while the table is still empty: that is when setting them is cheap.
        for (int row = 1; row < rows; row += 2) {
            // Row 0 is the header, so a table of five rows shades rows 1 and 3.
            for (int column = 0; column < table.columns; ++column)
                formatCell(table, row, column);
        }
        if (quoteFrames_ == 0)
            ++framesInSection_;
        ++tables_;
        fresh_ = false;
    }
    // Pushed even when no grid was inserted; enterCell checks table.table for that case.
    stack_.push_back(table);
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
    // Counted before the checks, so a cell that is turned away still uses up its column.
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
    // Built once for each of the three alignments, then reused by later cells.
    std::optional<QTextBlockFormat>& block = cellBlocks_[alignment];
    if (!block) {
        block.emplace();
        block->setLineHeight(metrics::tableCellLineSpacing * metrics::bodySize,
                             QTextBlockFormat::LineDistanceHeight);
        // The table's padding is the vertical amount on all four sides; these margins add what the
        // left and right still lack.
        const qreal side = metrics::tableCellPaddingHorizontal - metrics::tableCellPaddingVertical;
        block->setLeftMargin(side);
        block->setRightMargin(side);
        block->setAlignment(alignment == 1 ? Qt::AlignHCenter : alignment == 2 ? Qt::AlignRight : Qt::AlignLeft);
    }
    cursor_.setBlockFormat(*block);
    fresh_ = false;
    if (table.row == 0)
        pushDerived(Derived::HeaderCell);
    else
        pushFormat(formats_.front());
    return true;
}

} // namespace orvantel::markdown_builder
