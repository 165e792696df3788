#include "app/VantelApp.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cmath>

#include "app/MenuBarViewModel.h"
#include "app/PermissionsOnboardingViewModel.h"
#include "app/PromptViewModel.h"
#include "app/QmlViews.h"
#include "app/SymbolIcons.h"
#include "app/UpdateViewModel.h"
#include "ui/MenuBarView.h"
#include "ui/PermissionsOnboardingView.h"
#include "ui/PromptView.h"
#include "ui/UpdateView.h"

namespace vantel {

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// A window whose size follows its content's.
void fitToContent(QQuickView* view) {
    auto* root = view->rootObject();
    if (!root) return;
    auto fit = [view, root] {
        const QSize size(int(std::ceil(root->implicitWidth())), int(std::ceil(root->implicitHeight())));
        if (size.isEmpty()) return;
        view->setMinimumSize(size);
        view->setMaximumSize(size);
        view->resize(size);
    };
    QObject::connect(root, &QQuickItem::implicitWidthChanged, view, fit);
    QObject::connect(root, &QQuickItem::implicitHeightChanged, view, fit);
    fit();
}

QQuickView* makeView(const QString& name, QObject* viewModel) {
    auto* view = new QQuickView(sharedQmlEngine(), nullptr);
    view->setInitialProperties({{"vm", QVariant::fromValue(viewModel)}});
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setSource(qmlViewUrl(name));
    return view;
}

}  // namespace

VantelApp::VantelApp(ShellModel& model, MainLoop& loop, std::string homePath, std::optional<std::string> shortVersion,
                     KeyTranslator translateKey, QObject* parent)
    : QObject(parent),
      model_(model),
      loop_(loop),
      setupFloating_(std::string(PermissionsOnboardingView::windowTitle), titledWindows_, loop),
      promptFloating_(std::string(PromptView::windowTitle), titledWindows_, loop),
      updateFloating_(std::string(UpdateView::windowTitle), titledWindows_, loop) {
    sharedQmlEngine();
    menuModel_ = new MenuBarViewModel(model_, std::move(homePath), std::move(shortVersion), std::move(translateKey), this);
    connect(menuModel_, &MenuBarViewModel::showOnboardingRequested, this, [this] { openWindowAndActivate(onboardingId); });
    connect(menuModel_, &MenuBarViewModel::showPromptRequested, this, [this] { openWindowAndActivate(promptId); });

    menu_ = makeView("MenuBarView", menuModel_);
    menu_->setTitle("Vantel");
    menu_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    menu_->setResizeMode(QQuickView::SizeViewToRootObject);
    fitToContent(menu_);
    // Like a drop-down: it goes when the user turns to another window, of this application or
    // another, wherever the pointer is. Only the click on the tray icon that is taking the focus
    // now is left alone: it toggles the menu itself, and closing here would have it reopen.
    connect(menu_, &QWindow::activeChanged, this, [this] {
        if (standaloneMenu_ || menu_->isActive() || !menu_->isVisible()) return;
        const bool trayClick = tray_ && QGuiApplication::mouseButtons() != Qt::NoButton &&
                               tray_->geometry().contains(QCursor::pos());
        if (!trayClick) hideMenuWindow();
    });
    connect(menu_, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible) menuModel_->windowShown();
        else menuModel_->windowHidden();
    });

    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setToolTip("Vantel");
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) toggleMenuWindow();
    });
    updateTrayIcon(model_.menuBarIcon().get());
    iconSubscription_ = model_.menuBarIcon().subscribe([this](const std::string& symbol) { updateTrayIcon(symbol); });

    // A check may have ended before the shell was up.
    showUpdateOutcome(model_.updateOutcome().get());
    updateSubscription_ = model_.updateOutcome().subscribe(
        [this](const std::optional<UpdateOutcome>& outcome) { showUpdateOutcome(outcome); });
}

VantelApp::~VantelApp() {
    delete setup_.data();
    delete prompt_.data();
    delete update_.data();
    delete menu_;
}

void VantelApp::start() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_->show();
        return;
    }
    showStandaloneMenu();
}

void VantelApp::activate() {
    if (standaloneMenu_ || !QSystemTrayIcon::isSystemTrayAvailable()) {
        showStandaloneMenu();
        return;
    }
    if (!tray_->isVisible()) tray_->show();
    showMenuWindow(tray_->geometry());
}

// Without a tray nothing could open the drop-down, so the menu is a window of its own that the
// user moves, closes and gets back by starting Vantel again.
void VantelApp::showStandaloneMenu() {
    if (!standaloneMenu_) {
        standaloneMenu_ = true;
        menu_->setFlags(Qt::Window);
    }
    menu_->show();
    menu_->raise();
    menu_->requestActivate();
}

void VantelApp::updateTrayIcon(const std::string& symbol) { tray_->setIcon(symbolQIcon(QString::fromStdString(symbol))); }

void VantelApp::toggleMenuWindow() {
    if (menu_->isVisible()) {
        hideMenuWindow();
        return;
    }
    showMenuWindow(tray_->geometry());
}

void VantelApp::showMenuWindow(const QRect& anchor) {
    QScreen* screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize size = menu_->size();
    int x = anchor.isValid() ? anchor.center().x() - size.width() / 2 : area.right() - size.width();
    int y = anchor.isValid() ? anchor.bottom() + 1 : area.top();
    // A tray at the bottom of the screen opens the window upwards.
    if (anchor.isValid() && anchor.center().y() > area.center().y()) y = anchor.top() - size.height();
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    menu_->setPosition(x, y);
    menu_->show();
    menu_->raise();
    menu_->requestActivate();
}

void VantelApp::hideMenuWindow() { menu_->hide(); }

void VantelApp::openWindowAndActivate(const QString& id) {
    if (!standaloneMenu_) hideMenuWindow();
    QQuickView* window = id == onboardingId ? openSetupWindow() : id == promptId ? openPromptWindow() : nullptr;
    if (!window) return;
    window->show();
    window->raise();
    window->requestActivate();
}

QQuickView* VantelApp::openSetupWindow() {
    if (setup_) return setup_;
    auto* viewModel = new PermissionsOnboardingViewModel(model_);
    auto* view = makeView("PermissionsOnboardingView", viewModel);
    viewModel->setParent(view);
    view->setTitle(qs(PermissionsOnboardingView::windowTitle));
    view->resize(PermissionsOnboardingView::defaultWidth, PermissionsOnboardingView::defaultHeight);
    fitToContent(view);
    connect(viewModel, &PermissionsOnboardingViewModel::closeRequested, view, &QWindow::close);
    connect(view, &QWindow::visibleChanged, this, [this, view, viewModel](bool visible) {
        if (visible) {
            viewModel->appeared();
            setupFloating_.appeared();
        } else {
            setupFloating_.disappeared();
            view->deleteLater();
        }
    });
    setup_ = view;
    return view;
}

QQuickView* VantelApp::openPromptWindow() {
    if (prompt_) return prompt_;
    auto* viewModel = new PromptViewModel(model_.settings().defaults());
    auto* view = makeView("PromptView", viewModel);
    viewModel->setParent(view);
    view->setTitle(qs(PromptView::windowTitle));
    view->resize(PromptView::defaultWidth, PromptView::defaultHeight);
    fitToContent(view);
    connect(viewModel, &PromptViewModel::closeRequested, view, &QWindow::close);
    connect(view, &QWindow::visibleChanged, this, [this, view](bool visible) {
        if (visible) {
            promptFloating_.appeared();
        } else {
            promptFloating_.disappeared();
            view->deleteLater();
        }
    });
    prompt_ = view;
    return view;
}

void VantelApp::showUpdateOutcome(const std::optional<UpdateOutcome>& outcome) {
    if (!outcome) return;
    auto shown = UpdateView::forOutcome(*outcome);
    if (!shown) return;
    if (update_ && updateModel_) {
        updateModel_->setView(std::move(*shown));
    } else {
        auto* viewModel = new UpdateViewModel(std::move(*shown));
        auto* view = makeView("UpdateView", viewModel);
        viewModel->setParent(view);
        view->setTitle(qs(UpdateView::windowTitle));
        view->resize(UpdateView::defaultWidth, UpdateView::defaultHeight);
        fitToContent(view);
        connect(viewModel, &UpdateViewModel::closeRequested, view, &QWindow::close);
        connect(view, &QWindow::visibleChanged, this, [this, view](bool visible) {
            if (visible) {
                updateFloating_.appeared();
            } else {
                updateFloating_.disappeared();
                view->deleteLater();
            }
        });
        update_ = view;
        updateModel_ = viewModel;
    }
    update_->show();
    update_->raise();
    update_->requestActivate();
}

}  // namespace vantel
