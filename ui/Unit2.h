#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TEsTime;
}

// The notice that the time is up.
class TEsTime : public QDialog {
    Q_OBJECT

public:
    explicit TEsTime(QWidget* parent = nullptr);
    ~TEsTime() override;

public slots:
    void SpeedButton1Click();

private:
    std::unique_ptr<Ui::TEsTime> ui;
};
