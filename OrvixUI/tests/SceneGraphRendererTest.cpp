/*
 * Checks how the scene graph renderer is chosen and how the driver names behind that choice are
 * read. The first test feeds made-up environments and driver lists to chooseSceneGraphRenderer;
 * the second points renderNodeDrivers at a device tree built in a temporary folder. The two meet
 * in the driver list: what the second test expects as output has the form the first takes as
 * input.
 */
#include "SceneGraphRenderer.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// A default-constructed QProcessEnvironment is empty and copies nothing from the running process,
// so a case sees just the variables it lists.
QProcessEnvironment environmentOf(std::initializer_list<std::pair<const char*, const char*>> variables)
{
    QProcessEnvironment environment;
    for (const auto& [name, value] : variables)
        environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return environment;
}

} // namespace

TEST(SceneGraphRendererTest, SoftwareOnlyWhereOpenGLWouldRasteriseInSoftwareAndTheUserChoseNothing)
{
    constexpr auto software = SceneGraphRenderer::software;
    constexpr auto platform = SceneGraphRenderer::platformDefault;
    const struct {
        const char* what;
        std::initializer_list<std::pair<const char*, const char*>> environment;
        // One entry per render node. An empty list and a list holding one empty string differ:
        // with no variables set, {} means no node and expects software, while {""} means a node
        // with an unknown driver and expects the platform default.
        QStringList drivers;
        SceneGraphRenderer expected;
    } cases[] = {
        {"no render node (a virtual machine, Xvfb, a container)", {}, {}, software},
        {"a graphics card", {}, {"i915"}, platform},
        {"a node whose driver could not be read counts as a card", {}, {""}, platform},
        {"only a virtual node", {}, {"vgem"}, software},
        {"a virtual node beside a card", {}, {"vgem", "amdgpu"}, platform},
        {"Mesa told to rasterise in software", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, {"i915"}, software},
        {"Mesa's boolean in words", {{"LIBGL_ALWAYS_SOFTWARE", "True"}}, {"i915"}, software},
        {"Mesa told not to", {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, {"i915"}, platform},
        {"Mesa's software driver named", {{"GALLIUM_DRIVER", "llvmpipe"}}, {"i915"}, software},
        {"a hardware driver named", {{"GALLIUM_DRIVER", "iris"}}, {"i915"}, platform},
        // The user's own choice of backend stands, whatever the machine.
        {"QT_QUICK_BACKEND set", {{"QT_QUICK_BACKEND", "rhi"}}, {}, platform},
        {"the legacy QMLSCENE_DEVICE set", {{"QMLSCENE_DEVICE", "rhi"}}, {}, platform},
        {"QSG_RHI_BACKEND set", {{"QSG_RHI_BACKEND", "opengl"}}, {}, platform},
        {"an empty QT_QUICK_BACKEND chooses nothing", {{"QT_QUICK_BACKEND", ""}}, {}, software},
        // Native Wayland windows draw their layer-surface panels through OpenGL.
        {"Wayland asked for", {{"QT_QPA_PLATFORM", "wayland"}}, {}, platform},
        {"Wayland first in a list", {{"QT_QPA_PLATFORM", "wayland;xcb"}}, {}, platform},
        {"a Wayland session with no platform named", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, platform},
        {"a Wayland session by its type", {{"XDG_SESSION_TYPE", "wayland"}}, {}, platform},
        {"X windows in a Wayland session (XWayland)",
            {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}}, {},
            software},
    };
    // EXPECT_EQ carries on after a mismatch, so one run reports each failing row, named by its
    // description.
    for (const auto& run : cases)
        EXPECT_EQ(chooseSceneGraphRenderer(environmentOf(run.environment), run.drivers), run.expected) << run.what;
}

TEST(SceneGraphRendererTest, RenderNodesAreNamedByTheirDeviceDriverAndOtherNodesAreLeftOut)
{
    const test::TempDir root;
    const QString devices = root.filePath(QStringLiteral("dev/dri"));
    const QString classes = root.filePath(QStringLiteral("sys/class/drm"));
    ASSERT_TRUE(QDir().mkpath(devices));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("sys/bus/pci/drivers/i915"))));
    // Empty files are enough here, as the nodes are told apart by name; card0 is the one that must
    // not appear in the result.
    for (const char* node : {"card0", "renderD128", "renderD129"}) {
        QFile file(QDir(devices).filePath(QString::fromLatin1(node)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // renderD128's device is bound to a driver; renderD129's entry has no driver link.
    ASSERT_TRUE(QDir().mkpath(QDir(classes).filePath(QStringLiteral("renderD128/device"))));
    ASSERT_TRUE(QDir().mkpath(QDir(classes).filePath(QStringLiteral("renderD129/device"))));
    // The link's target comes first, then the link itself. The driver's name is the last part of
    // the target's path, here i915.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("sys/bus/pci/drivers/i915")),
        QDir(classes).filePath(QStringLiteral("renderD128/device/driver"))));

    // Three files give two entries, in node order: renderD128 yields "i915", and renderD129 keeps
    // its place with an empty string instead of being dropped. A missing device folder gives an
    // empty list, not an error.
    EXPECT_EQ(renderNodeDrivers(devices, classes), (QStringList{QStringLiteral("i915"), QString()}));
    EXPECT_EQ(renderNodeDrivers(root.filePath(QStringLiteral("no/such/folder")), classes), QStringList());
}
