#include "Unit2.h"

#include "ui_Unit2.h"

TEsTime::TEsTime(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TEsTime>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

TEsTime::~TEsTime() = default;

void TEsTime::SpeedButton1Click()
{
    close();
}
