// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QListView>

namespace orv {

class UiTextTable;
class UiTextModel;

// A list that shows the lines of a UI text table, one row a line, without
// copying them: a language file of a million lines costs no million items.
class TextList final : public QListView {
    Q_OBJECT
public:
    explicit TextList(QWidget* parent = nullptr);
    ~TextList() override;

    // Shows the table's lines; call again after the table changed.
    void showTexts(const UiTextTable& table);
    int count() const;
    QString text(int row) const;

private:
    UiTextModel* model_;
};

} // namespace orv
