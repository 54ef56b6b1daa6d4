// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/widgets/text_list.h"

#include "core/ui_text_table.h"
#include "ui/widgets/shown_text.h"

#include <QAbstractListModel>

namespace orv {

class UiTextModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setTable(const UiTextTable& table) {
        beginResetModel();
        table_ = &table;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !table_ ? 0 : table_->Count();
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!table_ || role != Qt::DisplayRole || index.row() >= table_->Count())
            return {};
        return ShownText(table_->Text(index.row()));
    }

private:
    const UiTextTable* table_ = nullptr;
};

TextList::TextList(QWidget* parent)
    : QListView(parent)
    , model_(new UiTextModel(this)) {
    setModel(model_);
    setUniformItemSizes(true);
}

TextList::~TextList() = default;

void TextList::showTexts(const UiTextTable& table) {
    model_->setTable(table);
}

int TextList::count() const {
    return model_->rowCount();
}

QString TextList::text(int row) const {
    return model_->data(model_->index(row), Qt::DisplayRole).toString();
}

} // namespace orv
