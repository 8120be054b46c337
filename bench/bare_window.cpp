// The floor for start-up and footprint: a bare Qt 6 window with the clock's 15 widgets at their
// places (six labels, two entries, six buttons and a timer), its clock label set once a second by
// a plain 1000 ms timer. No layer, no scaling, no sound.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTime>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Трелькин 1.1"));
    window.setGeometry(384, 355, 501, 272);

    const auto label = [&window](int x, int y, int w, int h, const char* text, int pixels = 0) {
        auto* l = new QLabel(QString::fromUtf8(text), &window);
        l->setGeometry(x, y, w, h);
        if (pixels) {
            QFont font = l->font();
            font.setPixelSize(pixels);
            l->setFont(font);
            l->setAutoFillBackground(true);
            l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        }
        return l;
    };
    const auto button = [&window](int x, int y, int w, int h, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), &window);
        b->setGeometry(x, y, w, h);
        return b;
    };
    const auto edit = [&window](int x, int y, int w, int h, const char* text) {
        auto* e = new QLineEdit(QString::fromUtf8(text), &window);
        e->setGeometry(x, y, w, h);
        return e;
    };

    label(64, 144, 97, 16, "Время сигнала");
    label(64, 104, 143, 16, "Период  сигнала, мин.");
    QLabel* now = label(64, 40, 154, 46, "00:00:00", 40);
    label(280, 40, 154, 46, "00:00:00", 40);
    label(312, 16, 97, 16, "Время сигнала");
    label(104, 16, 100, 16, "Текущее время");
    button(328, 192, 113, 25, "Выход")->setFocus();
    button(328, 104, 113, 25, "Установить");
    edit(224, 104, 57, 24, "7");
    edit(224, 144, 57, 24, "ччмм");
    button(328, 144, 113, 25, "Установить");
    button(184, 192, 113, 25, "Инфо");
    button(64, 192, 81, 25, "звук выкл");
    button(64, 192, 81, 25, "звук вкл")->hide();

    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout,
                     [now] { now->setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))); });
    timer.start(1000);

    window.show();
    return app.exec();
}
