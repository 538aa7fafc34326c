/*
 * Builds the menu-bar panel: a status header, an optional status line, IPv6 line and folder
 * button, an advice group, three latency and loss figures with their caption, and the pause, open,
 * export and quit actions. The constructor creates every widget once and wires the buttons, the
 * export menu and the keyboard shortcuts to the model's actions. refresh then reads one snapshot
 * and one time from the OverviewFeed and pushes the results of the MainLogic panel functions into
 * texts, visibility and enabled states. The feed's change signal calls refresh unless the host
 * window has been explicitly hidden. Each refresh ends in layOutForContent, which settles the
 * nested layouts at once so that the panel, or a host window holding only the panel, takes the new
 * height.
 */
#include "ui/main/MenuBarView.h"

#include "ui/main/Ipv6Lines.h"

#include "ui/design/Depth.h"
#include "ui/main/ModelActions.h"
#include "ui/main/OverviewFeed.h"
#include "ui/main/TokenPalette.h"

#include "core/app/AppViewModel.h"
#include "core/records/Localization.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pv {

namespace {

// Truncates toward zero, so a spacing value of 7.9 gives 7 pixels.
int px(double v) { return static_cast<int>(v); }

// A 5-by-5 filled circle in one token colour, resolved through the widget's paint context each
// time it paints rather than stored as a QColor.
class MetricDot : public QWidget {
public:
    MetricDot(const PVColor& color, QWidget* parent)
        : QWidget(parent)
        , color_(color)
    {
        setFixedSize(5, 5);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(PVPaintContext::forWidget(this).color(color_));
        p.drawEllipse(QRectF(0, 0, 5, 5));
    }

private:
    PVColor color_;
};

} // namespace

PolvarineMenuBarView::PolvarineMenuBarView(AppViewModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , feed_(OverviewFeed::of(model))
    , quit_([] { QApplication::quit(); })
{
    pvResolveDepthStyle(this);
    pvMarkDecorationHost(this);
    followTokenPalette(this);
    // Wider at a larger text size, so the three figures keep their room.
    setFixedWidth(static_cast<int>(std::lround(kWidth * std::max(1.0, PVTheme::instance().textScale(PVTextStyle::body)))));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(px(PV::space::s));

    // 1. Status header.
    header_ = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(px(PV::space::s));
    glyph_ = new PVStatusGlyph(PVStatus::neutral, 30, 14, header_);
    headerRow->addWidget(glyph_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    title_ = new PVText(QString(), PVFontToken::cardTitle, PV::color::ink::primary, header_);
    freshness_ = new PVText(QString(), PVFontToken::microCaption, PV::color::ink::tertiary, header_);
    texts->addWidget(title_);
    texts->addWidget(freshness_);
    headerRow->addLayout(texts, 1);
    stack->addWidget(header_);
    // The model's status line (a store that fails, a platform problem), right under the header.
    statusLine_ = new PVSymbolTextRow("exclamationmark.triangle.fill", 10, statusMarkSaturated(PVStatus::watch), 4,
                                      QString(), PVFontToken::caption, PV::color::ink::secondary, this);
    // Starts hidden; refresh shows it only while showsStatusBanner holds.
    statusLine_->hide();
    stack->addWidget(statusLine_);
    // A broken IPv6 path, named beside whatever the header says of IPv4.
    ipv6Line_ = new PVSymbolTextRow("exclamationmark.octagon.fill", 10, statusMarkSaturated(PVStatus::serious), 4,
                                    QString(), PVFontToken::caption, PV::color::ink::secondary, this);
    ipv6Line_->hide();
    stack->addWidget(ipv6Line_);
    // An export's confirmation offers its folder.
    statusAction_ = new QPushButton(L("Mappa megnyitása"), this);
    statusAction_->hide();
    // This button and the export menu's reveal item run the same action.
    connect(statusAction_, &QPushButton::clicked, this, [this] { actions::revealLatestExport(model_); });
    stack->addWidget(statusAction_, 0, Qt::AlignLeft);

    // 2. Advice group.
    adviceDivider_ = new PVDivider(this);
    stack->addWidget(adviceDivider_);
    adviceGroup_ = new QWidget(this);
    auto* advice = new QVBoxLayout(adviceGroup_);
    advice->setContentsMargins(0, 0, 0, 0);
    advice->setSpacing(px(PV::space::xxs));
    evidence_ = new PVText(QString(), PVFontToken::caption, PV::color::ink::secondary, adviceGroup_);
    step_ = new PVSymbolTextRow("lightbulb.fill", 10, statusMarkSaturated(PVStatus::watch), 2, QString(),
                                PVFontToken::caption, PV::color::ink::secondary, adviceGroup_);
    advice->addWidget(evidence_);
    advice->addWidget(step_);
    stack->addWidget(adviceGroup_);

    // 3.–4. Metrics.
    stack->addWidget(new PVDivider(this));
    auto* metricsRow = new QWidget(this);
    auto* metrics = new QHBoxLayout(metricsRow);
    metrics->setContentsMargins(0, 0, 0, 0);
    metrics->setSpacing(px(PV::space::s));
    // The dot colours and the labels pair by index with panelMetrics' order (router, provider,
    // loss); reordering one array without the others mislabels a column.
    const PVColor dots[] = {PV::color::culprit::router, PV::color::culprit::provider, PV::color::culprit::wifi};
    const QString labels[] = {L("Router"), L("Szolgáltató"), L("Veszteség")};
    for (int i = 0; i < 3; ++i) {
        metrics_.push_back(makeMetric(labels[i], dots[i], metricsRow));
        metrics->addWidget(metrics_.back().widget, 1);
    }
    stack->addWidget(metricsRow);
    metricsCaption_ = new PVText(QString(), PVFontToken::microCaption, PV::color::ink::tertiary, this);
    stack->addWidget(metricsCaption_);

    // 5.–6. Actions.
    stack->addWidget(new PVDivider(this));
    auto* actionsBox = new QVBoxLayout();
    actionsBox->setSpacing(px(PV::space::xxs));
    pauseButton_ = new QPushButton(this);
    connect(pauseButton_, &QPushButton::clicked, this, [this] { actions::toggleMonitoring(model_); });
    openButton_ = new QPushButton(L("Megnyitás"), this);
    connect(openButton_, &QPushButton::clicked, this,
            [] { WindowRegistry::instance().open(QString::fromLatin1(PolvarineWindowID::main)); });
    exportButton_ = new QPushButton(L("Exportálás"), this);
    // The menu is parented to the button, so Qt destroys it together with the button.
    exportMenu_ = new QMenu(exportButton_);
    // One action per export scope, each capturing its scope by value; refresh enables or disables
    // all of them together through exportActions_.
    for (ExportScope scope : allExportScopes()) {
        QAction* item = exportMenu_->addAction(actionTitle(scope));
        connect(item, &QAction::triggered, this, [this, scope] { actions::startExport(model_, scope); });
        exportActions_.push_back(item);
    }
    exportMenu_->addSeparator();
    revealAction_ = exportMenu_->addAction(L("Legutóbbi export megmutatása"));
    connect(revealAction_, &QAction::triggered, this, [this] { actions::revealLatestExport(model_); });
    exportButton_->setMenu(exportMenu_);
    quitButton_ = new QPushButton(L("Kilépés a Polvarine-ból"), this);
    connect(quitButton_, &QPushButton::clicked, this, [this] {
        if (quit_)
            quit_();
    });
    actionsBox->addWidget(pauseButton_, 0, Qt::AlignLeft);
    actionsBox->addWidget(openButton_, 0, Qt::AlignLeft);
    actionsBox->addWidget(exportButton_, 0, Qt::AlignLeft);
    actionsBox->addSpacing(px(PV::space::xxs));
    actionsBox->addWidget(new PVDivider(this));
    actionsBox->addSpacing(px(PV::space::xxs));
    actionsBox->addWidget(quitButton_, 0, Qt::AlignLeft);
    stack->addLayout(actionsBox);

    // Shortcuts press the buttons, so a disabled control stays inert from the keyboard as well.
    const std::pair<QKeySequence, QPushButton*> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_P), pauseButton_},
        {QKeySequence(Qt::CTRL | Qt::Key_O), openButton_},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), quitButton_},
    };
    for (const auto& [key, button] : keys) {
        auto* shortcut = new QShortcut(key, this);
        // WindowShortcut makes the keys work only while this panel's window is the active one.
        shortcut->setContext(Qt::WindowShortcut);
        // Copied into a plain pointer for the lambda; connecting with the button as the context
        // object drops the connection when the button is destroyed.
        QPushButton* target = button;
        connect(shortcut, &QShortcut::activated, target, [target] {
            if (target->isEnabled())
                target->click();
        });
        shortcuts_.push_back(shortcut);
    }

    // A panel put away again is not refreshed at every batch: the shell refreshes it before it shows.
    connect(&feed_, &OverviewFeed::changed, this, [this] {
        // window() is this widget itself when it has no parent. Refresh is skipped only for a
        // window hidden by an explicit hide; a window that was never shown has no explicit flag,
        // so it still refreshes.
        if (const QWidget* w = window(); !(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            refresh();
    });
    // The first refresh fills every text and sets every visibility before the panel is first
    // shown.
    refresh();
}

PolvarineMenuBarView::MetricColumn PolvarineMenuBarView::makeMetric(const QString& label, const PVColor& dot,
                                                                    QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    auto* labelRow = new QHBoxLayout();
    labelRow->setSpacing(px(PV::space::xxs));
    labelRow->addWidget(new MetricDot(dot, column), 0, Qt::AlignVCenter);
    auto* labelText = new PVText(label, PVFontToken::microCaption, PV::color::ink::tertiary, column);
    labelText->setWrapping(false);
    labelRow->addWidget(labelText, 0, Qt::AlignVCenter);
    labelRow->addStretch(1);
    stack->addLayout(labelRow);
    auto* valueRow = new QHBoxLayout();
    valueRow->setSpacing(2);
    auto* value = new PVText(QString(), PVFontToken::tileNumber, PV::color::ink::primary, column);
    value->setWrapping(false);
    auto* unit = new PVText(QString(), PVFontToken::microCaption, PV::color::ink::tertiary, column);
    unit->setWrapping(false);
    // Sit the unit on the number's baseline.
    const int drop = std::max(0, static_cast<int>(value->firstBaseline() - unit->firstBaseline()));
    auto* unitBox = new QWidget(column);
    auto* unitLayout = new QVBoxLayout(unitBox);
    unitLayout->setContentsMargins(0, drop, 0, 0);
    unit->setParent(unitBox);
    unitLayout->addWidget(unit);
    unitLayout->addStretch(1);
    valueRow->addWidget(value, 0, Qt::AlignTop);
    // Both are top-aligned, so the margin alone decides how far the unit sits below the number's
    // top.
    valueRow->addWidget(unitBox, 0, Qt::AlignTop);
    valueRow->addStretch(1);
    stack->addLayout(valueRow);
    // refresh hides unitBox, the unit's parent, while a figure has no value, so the dash stands
    // without a unit.
    return {column, value, unit};
}

QString PolvarineMenuBarView::ipv6LineText() const
{
    // A hidden line reads as empty, so callers see only what the panel shows.
    return ipv6Line_->isHidden() ? QString() : ipv6Line_->text();
}

void PolvarineMenuBarView::refresh()
{
    // The snapshot handle is kept for the whole refresh so that every line below reads one state,
    // and now is read once so the freshness line, the figures and the caption share one time.
    const auto held = feed_.snapshot();
    const OverviewSnapshot& s = *held;
    const Timestamp now = feed_.now();

    glyph_->setLevel(panelStatusLevel(s));
    title_->setText(panelStatusTitle(s));
    freshness_->setText(panelFreshnessLine(s, now));
    header_->setAccessibleName(panelHeaderAccessibleLabel(s, now));

    statusLine_->setText(s.statusMessage.value_or(QString()));
    const PVStatus statusLevel = statusLineLevel(s);
    // The symbol and its colour are swapped only when the level changes; refreshes at the same
    // level leave the row's symbol alone.
    if (statusLevel != statusLevel_) {
        statusLevel_ = statusLevel;
        statusLine_->setSymbol(statusLevel == PVStatus::good ? "checkmark.circle.fill"
                                                                : "exclamationmark.triangle.fill",
                               statusMarkSaturated(statusLevel));
    }
    // The text is set even while the line is hidden, so statusLineText stays empty only because it
    // checks isHidden.
    statusLine_->setVisible(showsStatusBanner(s));
    const std::optional<QString> ipv6 = ipv6_lines::panelLine(s.ipv6Path);
    ipv6Line_->setText(ipv6.value_or(QString()));
    ipv6Line_->setVisible(ipv6.has_value());
    statusAction_->setVisible(statusOffersExportFolder(s));

    const bool adviceGroup = panelShowsAdviceGroup(s);
    adviceDivider_->setVisible(adviceGroup);
    adviceGroup_->setVisible(adviceGroup);
    const auto evidence = panelEvidenceLine(s);
    evidence_->setText(evidence.value_or(QString()));
    evidence_->setVisible(evidence.has_value());
    const auto step = panelAdviceStep(s);
    step_->setText(step.value_or(QString()));
    step_->setVisible(step.has_value());

    const auto figures = panelMetrics(s, now);
    // Bounded by both sizes, so a shorter figures vector leaves the extra columns as they were
    // instead of reading past its end.
    for (std::size_t i = 0; i < metrics_.size() && i < figures.size(); ++i) {
        metrics_[i].value->setText(metricValueText(figures[i]));
        metrics_[i].unit->setText(figures[i].unit);
        metrics_[i].unit->parentWidget()->setVisible(figures[i].value.has_value());
        metrics_[i].widget->setAccessibleName(metricAccessibleLabel(figures[i]));
    }
    metricsCaption_->setText(panelMetricsCaption(s, now));

    pauseButton_->setText(monitoringActionTitle(s.isMonitoring));
    // Enabled state follows the model's permission, not the monitoring flag that sets the button's
    // text.
    pauseButton_->setEnabled(actions::canToggleMonitoring(model_));
    openButton_->setEnabled(WindowRegistry::instance().has(QString::fromLatin1(PolvarineWindowID::main)));
    const bool canExport = actions::canExport(model_);
    for (QAction* item : exportActions_)
        item->setEnabled(canExport);
    // The reveal item needs an export result in this snapshot and the model's permission. The
    // export button stays enabled while either the scope items or the reveal item can act, so a
    // button whose whole menu is disabled is disabled itself.
    revealAction_->setEnabled(s.hasExportResult && actions::canRevealLatestExport(model_));
    exportButton_->setEnabled(canExport || revealAction_->isEnabled());
    layOutForContent();
}

void PolvarineMenuBarView::layOutForContent()
{
    // A nested layout hears of a change in its widgets at once, but passes it on to the layout
    // around it only on a later turn of the event loop, one level per turn: a panel sized right
    // after a change would take the height of its previous content. Deepest first, every layout is
    // brought up to date now.
    const auto widgets = findChildren<QWidget*>();
    // findChildren lists each widget before its descendants, so walking the list backwards
    // activates every child's layout before its parent's.
    for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) {
        if (QLayout* l = (*it)->layout()) {
            l->invalidate();
            l->activate();
        }
    }
    // The panel's own layout goes last, once everything inside it is settled.
    layout()->invalidate();
    layout()->activate();
    // The panel keeps its width and takes the height its content needs, as a window of its own or
    // as the only content of one (the tray's popup).
    QWidget* host = window();
    if (host == this) {
        // As its own window the panel takes sizeHint: its width and the height its content needs
        // at that width.
        resize(sizeHint());
    } else if (QLayout* around = host->layout(); around != nullptr && around->count() == 1 && around->indexOf(this) == 0) {
        around->invalidate();
        around->activate();
        host->resize(host->sizeHint());
    }
}

QSize PolvarineMenuBarView::sizeHint() const
{
    // The width is fixed, so the height is what the content needs at that width.
    return {kWidth, heightForWidth(kWidth)};
}

QString PolvarineMenuBarView::titleText() const { return title_->text(); }
QString PolvarineMenuBarView::freshnessText() const { return freshness_->text(); }
QString PolvarineMenuBarView::statusLineText() const
{
    return statusLine_->isHidden() ? QString() : statusLine_->text();
}
QString PolvarineMenuBarView::evidenceText() const { return evidence_->isHidden() ? QString() : evidence_->text(); }
QString PolvarineMenuBarView::adviceStepText() const { return step_->isHidden() ? QString() : step_->text(); }
QString PolvarineMenuBarView::metricValue(int column) const { return metrics_.at(column).value->text(); }
QString PolvarineMenuBarView::metricAccessibleName(int column) const { return metrics_.at(column).widget->accessibleName(); }

void PolvarineMenuBarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const PVPaintContext ctx = PVPaintContext::forWidget(this);
    // A raised surface: the overlay fill with the card's 1-pt border, so that the panel keeps an
    // edge of its own over a window of the same colours.
    pvPaintOutlinedRoundedRect(p, QRectF(rect()), 0, ctx.color(PV::color::surface::overlay),
                               ctx.color(PV::color::line::border), 1.0);
    // Decorations are painted after the surface so they sit on top of the fill and border.
    pvPaintDecorations(this, p);
}

} // namespace pv
