/*
 * Lets the user pick a time range and whether to hide network names, then starts a PDF dossier
 * build on the app model and shows how it goes. The constructor lays out three cards and wires the
 * picker and the switch to the range_ and anonymise_ fields, which create() reads once per press.
 * The build coroutine runs on an executor tied to a lifetime object parented to the model, not to
 * the screen. refresh() is the one place that copies the model's building flag, last file URL and
 * status message into the button, spinner, reveal button and notice. reveal() asks the model to
 * show the file and routes any failure text back through showWarning().
 */
#include "reports/DossierScreen.h"

#include "core/app/AppViewModel.h"
#include "core/records/Localization.h"
#include "core/records/Logging.h"
#include "ui/design/Components.h"
#include "ui/design/Controls.h"
#include "ui/design/Depth.h"
#include "ui/design/Symbols.h"
#include "ui/design/Text.h"
#include "ui/design/Theme.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace pv {

// Gives each option a fixed key string. parseDossierRangeOption depends on every option having a
// distinct key. A value outside the three cases falls through to an empty string.
QString rawValue(DossierRangeOption option)
{
    switch (option) {
    case DossierRangeOption::lastDay: return QStringLiteral("lastDay");
    case DossierRangeOption::lastWeek: return QStringLiteral("lastWeek");
    case DossierRangeOption::lastMonth: return QStringLiteral("lastMonth");
    }
    return {};
}

// The inverse of rawValue, found by a linear search over kDossierRangeOptions. Any string that
// matches no key gives nullopt, including one that differs only in letter case.
std::optional<DossierRangeOption> parseDossierRangeOption(const QString& raw)
{
    for (DossierRangeOption o : kDossierRangeOptions)
        if (rawValue(o) == raw)
            return o;
    return std::nullopt;
}

// Gives the localised label for an option, passed through L(). The constructor builds the picker's
// segment titles from these in kDossierRangeOptions order, so segment index and array index line
// up.
QString title(DossierRangeOption option)
{
    switch (option) {
    case DossierRangeOption::lastDay: return L("Utolsó 24 óra");
    case DossierRangeOption::lastWeek: return L("Utolsó 7 nap");
    case DossierRangeOption::lastMonth: return L("Utolsó 30 nap");
    }
    return {};
}

// Gives the length of the range in seconds: 86400 = 24 × 3600, 604800 = 7 × 86400 and 2592000 = 30
// × 86400. create() passes this value straight to the model, and an unknown option yields 0.
double duration(DossierRangeOption option)
{
    switch (option) {
    case DossierRangeOption::lastDay: return 86400;
    case DossierRangeOption::lastWeek: return 604800;
    case DossierRangeOption::lastMonth: return 2592000;
    }
    return 0;
}

namespace {

// Width cap for the centred page column, handed to pvMakeCentredPage; the range picker gets its
// own smaller cap.
constexpr int kColumnMaxWidth = 1160;
constexpr int kPickerMaxWidth = 380;

// Keeps a guard alive exactly as long as the model: a build started here resumes only while the
// model lives, and it outlives the screen (switching sections does not stop a build).
class BuildLifetime : public QObject {
public:
    // The object name is the key guardedExecutor looks for, so the two strings must stay
    // identical. Making the model the parent means the object, and with it the guard, is deleted
    // together with the model.
    explicit BuildLifetime(QObject* model) : QObject(model) { setObjectName(QStringLiteral("pv.dossier.lifetime")); }
    // Nothing ever reads the int. Only the shared_ptr's lifetime matters, because guardedExecutor
    // hands out nothing but a weak_ptr to it.
    std::shared_ptr<int> guard = std::make_shared<int>(0);
};

// Looks among the model's direct children for the object named as the lifetime and creates one on
// first use, so every build shares a single guard instead of adding a child per press. If another
// child carries that name but is not a BuildLifetime, dynamic_cast gives null and a fresh lifetime
// is made.
rt::QtExecutor guardedExecutor(AppViewModel& model)
{
    auto* lifetime = dynamic_cast<BuildLifetime*>(
        model.findChild<QObject*>(QStringLiteral("pv.dossier.lifetime"), Qt::FindDirectChildrenOnly));
    if (lifetime == nullptr)
        lifetime = new BuildLifetime(&model);
    return rt::QtExecutor(std::weak_ptr<void>(lifetime->guard));
}

// One of the program's own symbolic icons, tinted in one colour, in a fixed-width column.
class TintedIcon : public QWidget {
public:
    // scale_ is the theme's scale for the card-title font, clamped to at least 1 so the symbol
    // never shrinks below its base size. At a scale of 1.5 the widget is 30 × 27 and the drawn
    // symbol is about 23 square.
    TintedIcon(const QString& iconName, const PVColor& tint, QWidget* parent)
        : QWidget(parent), icon_(pvSymbolIcon(iconName)), tint_(tint),
          scale_(std::max(1.0, PVTheme::instance().textScale(PVFontToken::cardTitle.relativeTo)))
    {
        // The symbol grows with the title beside it.
        setFixedSize(static_cast<int>(std::lround(20 * scale_)), static_cast<int>(std::lround(18 * scale_)));
        // Clicks fall through to whatever lies beneath; the symbol is decoration only.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("pv.dossier.symbol"));
    }

protected:
    // Renders the icon at 15 × scale, at the device pixel ratio, then fills it with the tint using
    // SourceIn. That keeps the icon's alpha shape and replaces only its colour. If no pixmap is
    // available (for example the icon name does not resolve), nothing is drawn.
    void paintEvent(QPaintEvent*) override
    {
        const qreal dpr = devicePixelRatioF();
        const int side = static_cast<int>(std::lround(15 * scale_));
        QPixmap pm = icon_.pixmap(QSize(side, side), dpr);
        if (pm.isNull())
            return;
        QPainter tint(&pm);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pm.rect(), PVPaintContext::forWidget(this).color(tint_));
        tint.end();
        QPainter p(this);
        p.drawPixmap(QPointF(0, 1), pm);
    }

private:
    QIcon icon_;
    PVColor tint_;
    double scale_;
};

// Builds one row of the contents card. The tinted symbol sits top-aligned on the left, and a title
// sits over a caption on the right. The text column gets stretch 1, so it takes all the spare
// width.
QWidget* contentRow(const QString& iconName, const QString& rowTitle, const QString& description, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(12);
    h->addWidget(new TintedIcon(iconName, PV::color::ink::tertiary, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    texts->addWidget(new PVText(rowTitle, PVFontToken::cardTitle, PV::color::ink::primary, row));
    texts->addWidget(new PVText(description, PVFontToken::caption, PV::color::ink::secondary, row));
    h->addLayout(texts, 1);
    return row;
}

} // namespace

// The outcome line under the action row: a confirmation reads as a caption; a failure is a warning
// panel like the overview's banners (the `watch` status's wash and border, a triangle at the size of
// the text, the message in body type).
class DossierNotice : public QWidget {
public:
    // The warning triangle is sized from the body font size times the theme's body text scale, so
    // it matches the text it stands beside. The constructor ends with setWarning(false), so a new
    // notice starts as a plain caption: no symbol, no padding.
    explicit DossierNotice(QWidget* parent)
        : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setSpacing(static_cast<int>(PV::space::s));
        const double textScale = PVTheme::instance().textScale(PVFontToken::body.relativeTo);
        symbol_ = new PVSymbolView("exclamationmark.triangle.fill", PVFontToken::body.size * textScale,
                                   statusMarkSaturated(PVStatus::watch), this);
        row->addWidget(symbol_, 0, Qt::AlignTop);
        text_ = new PVText(QString(), PVFontToken::caption, PV::color::ink::secondary, this);
        row->addWidget(text_, 1);
        setWarning(false);
    }

    // The screen keeps this pointer as status_ and writes the message through it.
    PVText* text() const { return text_; }
    bool isWarning() const { return warning_; }

    // Switches every part together: padding of PV::space::s only in warning mode, so the text
    // clears the painted panel edge, plus symbol visibility, font token and ink. update() is
    // needed because paintEvent draws the panel only while warning_ is set.
    void setWarning(bool warning)
    {
        warning_ = warning;
        const int pad = warning ? static_cast<int>(PV::space::s) : 0;
        layout()->setContentsMargins(pad, pad, pad, pad);
        symbol_->setVisible(warning);
        text_->setToken(warning ? PVFontToken::body : PVFontToken::caption);
        text_->setColor(warning ? PV::color::ink::primary : PV::color::ink::secondary);
        update();
    }

protected:
    // Only warning mode paints. It fills the rounded wash over the full rect, then strokes a
    // 1-unit border along a path inset by pvInsetRoundedRect rather than along the outer edge.
    void paintEvent(QPaintEvent*) override
    {
        if (!warning_)
            return;
        constexpr double kRadius = 8;
        const PVPaintContext ctx = PVPaintContext::forWidget(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        p.fillPath(shape, ctx.color(statusWash(PVStatus::watch)));
        p.setPen(QPen(ctx.color(statusBorder(PVStatus::watch)), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(pvInsetRoundedRect(QRectF(rect()), kRadius, 1));
    }

private:
    PVSymbolView* symbol_;
    PVText* text_;
    bool warning_ = false;
};

// Every widget pointer (rangePicker_, anonymiseSwitch_, createButton_, spinner_, revealButton_,
// notice_, status_) is assigned before the model signals are connected and refresh() runs at the
// end. refresh() dereferences all of them.
DossierScreen::DossierScreen(AppViewModel& model, QWidget* parent) : QScrollArea(parent), model_(model)
{
    setObjectName(QStringLiteral("DossierScreen"));
    const PVCentredPage page = pvMakeCentredPage(this, kColumnMaxWidth);
    auto* canvas = page.canvas;
    auto* column = page.column;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(32);

    // Header.
    auto* header = new QVBoxLayout();
    header->setSpacing(2);
    header->addWidget(new PVText(L("Mérési dosszié"), PVFontToken::screenTitle, PV::color::ink::primary, column));
    header->addWidget(new PVText(L("Egy PDF, amit elküldhetsz a szolgáltatódnak: mit mértünk, mikor, és mi következik belőle."),
                                 PVFontToken::caption, PV::color::ink::tertiary, column));
    stack->addLayout(header);

    // Settings card.
    auto* settings = new PVSectionCard(L("Mit tartalmazzon"), std::nullopt, column);
    auto* settingsBody = new QWidget(settings);
    auto* settingsStack = new QVBoxLayout(settingsBody);
    settingsStack->setContentsMargins(0, 0, 0, 0);
    settingsStack->setSpacing(16);

    QStringList rangeTitles;
    for (DossierRangeOption option : kDossierRangeOptions)
        rangeTitles << title(option);
    rangePicker_ = new PVSegmentedPicker(rangeTitles, kPickerMaxWidth, settingsBody);
    rangePicker_->setAccessibleName(L("Időszak"));
    // The current index is set from the enum's integer value, while the picked lambda maps the
    // index back through kDossierRangeOptions. The two agree only while that array lists the
    // options in enum order.
    rangePicker_->setCurrentIndex(static_cast<int>(range_));
    connect(rangePicker_, &PVSegmentedPicker::picked, this,
            [this](int index) { range_ = kDossierRangeOptions[static_cast<std::size_t>(index)]; });
    settingsStack->addWidget(rangePicker_);

    auto* toggleRow = new QWidget(settingsBody);
    auto* toggleLayout = new QHBoxLayout(toggleRow);
    toggleLayout->setContentsMargins(0, 0, 0, 0);
    toggleLayout->setSpacing(12);
    auto* toggleTexts = new QVBoxLayout();
    toggleTexts->setSpacing(2);
    toggleTexts->addWidget(new PVText(L("A hálózat nevének elrejtése"), PVFontToken::callout, PV::color::ink::primary, toggleRow));
    toggleTexts->addWidget(new PVText(L("A hozzáférési pontok sorszámmal szerepelnek a nevük helyett. A dokumentum így is "
                                        "megmutatja, hányan voltak és miben különböztek."),
                                      PVFontToken::caption, PV::color::ink::tertiary, toggleRow));
    toggleLayout->addLayout(toggleTexts, 1);
    anonymiseSwitch_ = new PVSwitch(toggleRow);
    anonymiseSwitch_->setAccessibleName(L("A hálózat nevének elrejtése"));
    anonymiseSwitch_->setChecked(anonymise_);
    // The picker and the switch change only this screen's fields. Nothing reaches the model until
    // create() reads them.
    connect(anonymiseSwitch_, &QAbstractButton::toggled, this, [this](bool on) { anonymise_ = on; });
    toggleLayout->addWidget(anonymiseSwitch_, 0, Qt::AlignTop);
    settingsStack->addWidget(toggleRow);

    auto* actionRow = new QHBoxLayout();
    actionRow->setSpacing(12);
    createButton_ = new PVPrimaryButton(pvSymbolIcon(QStringLiteral("document-new-symbolic")), L("Dosszié készítése"),
                                        settingsBody);
    createButton_->setDefault(true);
    connect(createButton_, &QPushButton::clicked, this, &DossierScreen::create);
    spinner_ = new QProgressBar(settingsBody);
    // A 0..0 range puts QProgressBar into its busy, indeterminate mode, so it serves as a spinner.
    // refresh() shows it only while a build runs.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(64, 8);
    // refresh() shows this button only while the model has a last dossier URL.
    revealButton_ = new QPushButton(L("Megmutatom a Finderben"), settingsBody);
    connect(revealButton_, &QPushButton::clicked, this, &DossierScreen::reveal);
    actionRow->addWidget(createButton_, 0, Qt::AlignVCenter);
    actionRow->addWidget(spinner_, 0, Qt::AlignVCenter);
    actionRow->addWidget(revealButton_, 0, Qt::AlignVCenter);
    actionRow->addStretch(1);
    settingsStack->addLayout(actionRow);

    notice_ = new DossierNotice(settingsBody);
    // status_ is the notice's own text widget, so setting its text changes what the notice shows.
    status_ = notice_->text();
    settingsStack->addWidget(notice_);
    settings->addContent(settingsBody);
    stack->addWidget(settings);

    // Contents card: a fixed list, whatever the next dossier will hold.
    auto* contents = new PVSectionCard(L("Mi kerül bele"),
                                       L("Ami nincs mérve, az nem kerül bele — üres oldalak helyett rövidebb dokumentum."), column);
    auto* rows = new QWidget(contents);
    auto* rowStack = new QVBoxLayout(rows);
    rowStack->setContentsMargins(0, 0, 0, 0);
    rowStack->setSpacing(8);
    struct Row {
        const char* icon;
        const char* title;
        const char* description;
    };
    // The titles and descriptions are source strings translated by L() when the screen is built.
    // The icon names are read as Latin-1 and resolved by pvSymbolIcon.
    static constexpr Row kRows[] = {
        {"x-office-document-symbolic", "Összefoglaló", "Mire volt elég a kapcsolat, és hol keletkezett a hiba."},
        {"dialog-warning-symbolic", "Kimaradás-táblázat", "Minden kiesés kezdete, hossza és szakasza."},
        {"x-office-spreadsheet-symbolic", "Idővonal", "A router és a szolgáltatói szakasz külön görbén."},
        {"document-open-recent-symbolic", "Napszaki profil", "Az esti csúcs — amit egy pillanatnyi sebességmérés sosem mutat meg."},
        {"network-wireless-symbolic", "Hozzáférési pontok", "Melyikhez kapcsolódtál, és ott milyen volt a jel."},
        {"edit-select-all-symbolic", "Hézagok", "Mikor nem mértünk. Ez nem hiba, de el kell számolni vele."},
        {"help-contents-symbolic", "Módszertan", "Hogyan mértünk, és mit nem mértünk."},
    };
    for (const Row& r : kRows)
        rowStack->addWidget(contentRow(QString::fromLatin1(r.icon), L(r.title), L(r.description), rows));
    contents->addContent(rows);
    stack->addWidget(contents);

    // Purpose card.
    auto* purpose = new PVSectionCard(L("Mire jó és mire nem"), std::nullopt, column);
    auto* paragraphs = new QWidget(purpose);
    auto* paragraphStack = new QVBoxLayout(paragraphs);
    paragraphStack->setContentsMargins(0, 0, 0, 0);
    paragraphStack->setSpacing(12);
    paragraphStack->addWidget(new PVText(
        L("A dosszié független mérési feljegyzés: az, amit a te gépeden ténylegesen mértünk. Erős eszköz ahhoz, hogy a "
          "hibabejelentést ne „néha akadozik” nyissa, hanem konkrét, időbélyeges kimaradások — és hogy a „biztos a te "
          "Wi-Fid” kifogásra legyen mit válaszolni."),
        PVFontToken::body, PV::color::ink::secondary, paragraphs));
    paragraphStack->addWidget(new PVText(
        L("Amit nem tud: nem hatóságilag ellenőrzött mérés, és nem sávszélességet mér. Ha hivatalos eljárásra kerül sor, "
          "ahhoz a szabályozó hatóság által elfogadott eszköz kell — a dokumentum utolsó oldala megmondja, hova fordulj. "
          "A dosszié abban segít, hogy tudd, mikor érdemes odáig elmenni."),
        PVFontToken::body, PV::color::ink::secondary, paragraphs));
    purpose->addContent(paragraphs);
    stack->addWidget(purpose);
    stack->addStretch(1);
    setWidget(canvas);

    // Any of the three model changes reruns the whole of refresh(), so the view holds no build
    // state of its own. The closing refresh() picks up a build already running, for example one
    // started from an earlier instance of this screen.
    connect(&model_, &AppViewModel::isBuildingDossierChanged, this, &DossierScreen::refresh);
    connect(&model_, &AppViewModel::lastDossierURLChanged, this, &DossierScreen::refresh);
    connect(&model_, &AppViewModel::dossierStatusMessageChanged, this, &DossierScreen::refresh);
    refresh();
}

// Keeps the field, which create() reads, in step with the control the user sees. The same holds
// for setAnonymise.
void DossierScreen::setRange(DossierRangeOption range)
{
    range_ = range;
    rangePicker_->setCurrentIndex(static_cast<int>(range));
}

void DossierScreen::setAnonymise(bool anonymise)
{
    anonymise_ = anonymise;
    anonymiseSwitch_->setChecked(anonymise);
}

// The coroutine is detached, so the screen never awaits it or sees its result. The outcome comes
// back only through the model's change signals and refresh().
void DossierScreen::create()
{
    // Read once: changing the picker or the switch later does not touch the running build.
    const double seconds = duration(range_);
    const bool hide = anonymise_;
    asio::co_spawn(guardedExecutor(model_), model_.createDossier(seconds, hide), asio::detached);
}

// Example: the build starts while the create button has focus. Focus moves to the switch and
// focusParked_ is set before the button is disabled. When building turns false, the flag sends
// focus back to the button.
void DossierScreen::refresh()
{
    const bool building = model_.isBuildingDossier();
    // A disabled button cannot keep the focus: while the build runs it waits on the switch just
    // above the button, and returns to the button when the build ends.
    if (building && createButton_->hasFocus()) {
        anonymiseSwitch_->setFocus(movedFocusReason(this));
        focusParked_ = true;
    }
    createButton_->setEnabled(!building);
    // Focus goes back only if it is still on the switch. If the user moved it elsewhere meanwhile,
    // it stays there, and the flag is cleared either way.
    if (!building && focusParked_) {
        focusParked_ = false;
        if (anonymiseSwitch_->hasFocus())
            createButton_->setFocus(movedFocusReason(this));
    }
    spinner_->setVisible(building);
    revealButton_->setVisible(model_.lastDossierURL().has_value());
    const auto& message = model_.dossierStatusMessage();
    // The model holds a file exactly when its message confirms one.
    notice_->setWarning(message.has_value() && !model_.lastDossierURL().has_value());
    status_->setText(message.value_or(QString()));
    // With no message the notice is hidden, and its text has already been set to empty.
    notice_->setVisible(message.has_value());
}

// Shows a failure that arises from this screen's own action rather than from model state. The next
// refresh() recomputes the notice from the model and replaces it.
void DossierScreen::showWarning(const QString& message)
{
    notice_->setWarning(true);
    status_->setText(message);
    notice_->setVisible(true);
}

bool DossierScreen::statusIsWarning() const { return notice_->isWarning(); }
QWidget* DossierScreen::statusNotice() const { return notice_; }

// Does nothing without a last file. Otherwise it passes both the file and its absolute containing
// directory to the model, which decides how to reveal them.
void DossierScreen::reveal()
{
    const auto url = model_.lastDossierURL();
    if (!url)
        return;
    const QUrl file = *url;
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
    // No file manager: the screen says so where the button was pressed, naming the folder.
    QPointer<DossierScreen> screen(this);
    model_.revealInFileManager(file, folder, [screen](const QString& message) {
        if (screen)
            screen->showWarning(message);
    });
}

} // namespace pv
