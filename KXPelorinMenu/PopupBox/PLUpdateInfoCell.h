#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

// One line of release notes: a dot and the text beside it.
class PLUpdateInfoCell : public QWidget {
    Q_OBJECT
public:
    explicit PLUpdateInfoCell(QWidget* parent = nullptr);

    QString updateLog() const { return updateLog_; }
    void setUpdateLog(const QString& log);

    QLabel* infoLabel() const { return infoLabel_; }
    QLabel* dotIconImageView() const { return dotIconImageView_; }

private:
    QString updateLog_;
    QLabel* infoLabel_;
    QLabel* dotIconImageView_;
};
