/*
 * A release-note row for the update table: setStringValue shows the text, and heightForWidth lets
 * PLUpdateTableView size the row to its wrapped text.
 */
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "PLLib/Appearance/PLLabel.h"

class QResizeEvent;

// One release-note line of the update dialog: a small dot and the wrapped text. Main thread.
class PLUpdateTipsCell : public QWidget {
    Q_OBJECT
public:
    explicit PLUpdateTipsCell(QWidget* parent = nullptr);

    const QString& stringValue() const { return stringValue_; }
    void setStringValue(const QString& value);

    QLabel* iconImageView();
    PLLabel* titleLabel();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void updateTitle();
    void layout();

    QString stringValue_;
    QPointer<QLabel> iconImageView_;
    QPointer<PLLabel> titleLabel_;
    // Recomputed by layout() from the cell's width; the start value only holds until the first
    // layout.
    int titleWidth_ = 255;
};
