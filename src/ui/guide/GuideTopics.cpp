/*
 * Holds the guide's fixed texts in English and Thai and turns a topic id into what the guide panel
 * shows. A lookup scans the table, picks one language for each text and returns an entry with
 * strings of its own, leaving the notes a topic lacks empty. Illustrations take a separate path:
 * guideImage() searches for a PNG named after the id and needs no table row. The functions share
 * no state that changes from call to call, so they can be called in any order.
 */
#include "ui/guide/GuideTopics.h"

#include <array>

#include <QFile>

#include "platform/ResourcePaths.h"
#include "session/AppState.h"
#include "ui/kit/Theme.h"

namespace ovistra::guide {
namespace {

// One text in both languages; a note a topic lacks has both null.
struct Text {
    // Decides whether a note exists: note() tests this pointer alone, so a note written only in
    // Thai would count as missing in both languages. Empty braces in the table leave it null, as
    // in the high note of "convergence".
    const char* en = nullptr;
    // Has to be filled in whenever en is. pick() passes it on unchecked, and QString::fromUtf8
    // turns a null pointer into an empty string, so a Thai user would see the row's label with
    // nothing beside it.
    const char* th = nullptr;
};

// An aggregate filled by position, so every table row follows this field order. The notes all have
// the same type, so swapping two of them still compiles and only shows the text under the wrong
// label. A missing note needs empty braces to hold its place. The array's size is written out too:
// one row too many does not compile, while one too few leaves a last row with a null id and a null
// accent function.
struct Topic {
    // Serves as lookup key and as file name: "depth" finds this row in guideEntry() and
    // guide/depth.png in guideImage(). Renaming an id therefore means renaming its illustration
    // and changing whoever passes the id. Ids have to be distinct, because the scan stops at the
    // first match and a second row with the same id would never be reached.
    const char* id;
    // A symbol name that the dialog draws on a tile when the topic has no illustration. It need
    // not be unique: "depth" and "depthquality" share one, as do "output" and "markglasses".
    const char* icon;
    // A function and not a colour, so that setting up the table stores only addresses and reads no
    // theme colour before a lookup asks for it. The rows use six different functions, and the
    // welcome state reuses purple, which also bounds the dialog's picture caches: they hold one
    // picture per accent, so no more than six for a given size.
    const QColor& (*accent)();
    // Title and description are required in both languages. guideEntry() hands them to pick()
    // without the null test that notes get, so a gap here would show as an empty line and would
    // not hide anything.
    Text title;
    Text desc;
    // Goes into the badge. "language", "pin", "collapse" and "settings" leave it empty, and for
    // them the dialog hides the badge altogether.
    Text recommend;
    // The warnings for too high and too low are independent of each other: "convergence" has only
    // the low one, so its panel shows a single note row.
    Text high;
    Text low;
    // Set for "depth", "start" and "pin" only. The dialog puts its own translated label and a
    // colon in front, so the text starts directly with the key combination.
    Text shortcut;
};

using namespace ui::Theme;

// The key combinations are the global shortcuts' (Ctrl+Alt+key); these texts are fixed and
// do not follow the shortcut settings.
const std::array<Topic, 34> kTopics = {{
    {"depth",
     "cube.transparent",
     purple,
     {"Depth", "ความลึก"},
     {"How strong the 3D effect is — higher values separate objects into deeper layers: Soft "
      "0.5× → Extreme 3×. Above 3× you may need to lower Convergence for comfort.",
      "ความแรงของเอฟเฟกต์ 3D — ค่าที่สูงขึ้นจะแยกวัตถุออกเป็นชั้นที่ลึกขึ้น: Soft 0.5x → "
      "Extreme 3x หากตั้งเกิน 3x อาจต้องลด Convergence ลงเพื่อให้ดูสบายตา"},
     {"1× (Natural) for everyday use · 1.5–2× for photos and movies",
      "1x (Natural) สำหรับการใช้งานทั่วไป · 1.5–2x สำหรับภาพถ่ายและภาพยนตร์"},
     {"Layers separate aggressively — artifacts increase, depth looks unnatural, moving edges "
      "blur more.",
      "ชั้นภาพแยกออกจากกันมากเกินไป — Artifact เพิ่มขึ้น ความลึกดูไม่เป็นธรรมชาติ "
      "และขอบของวัตถุที่เคลื่อนไหวเบลอมากขึ้น"},
     {"The image looks flatter and less immersive.", "ภาพดูแบนลงและมีมิติน้อยลง"},
     {"(Ctrl+Alt+]) increase by 0.5 · (Ctrl+Alt+[) decrease by 0.5 · "
      "(Ctrl+Alt+0) reset to 1.0",
      "(Ctrl+Alt+]) เพิ่มทีละ 0.5 · (Ctrl+Alt+[) ลดทีละ 0.5 · "
      "(Ctrl+Alt+0) รีเซ็ตเป็น 1.0"}},
    {"foreground",
     "person.and.background.dotted",
     accentTeal,
     {"Foreground Emphasis", "การเน้นวัตถุระยะใกล้"},
     {"Pushes near subjects further forward (or, with negative values, eases them back) "
      "relative to the background — extra pop for people and objects close to the camera.",
      "ดันวัตถุที่อยู่ใกล้ให้ยื่นออกมามากขึ้น (หรือดึงกลับเข้าไปเมื่อเป็นค่าติดลบ) "
      "เมื่อเทียบกับพื้นหลัง — ทำให้คนและวัตถุที่อยู่ใกล้หน้าจอดูโดดเด่นขึ้น"},
     {"0 (default) · raise gently as appropriate", "0 (ค่าเริ่มต้น) · ค่อย ๆ เพิ่มตามความเหมาะสม"},
     {"Foreground objects start to look cut out and detached from the scene.",
      "วัตถุด้านหน้าเริ่มดูเหมือนถูกตัดแปะและแยกออกจากฉาก"},
     {"Negative values flatten near subjects back into the background.",
      "ค่าติดลบจะทำให้วัตถุที่อยู่ใกล้แบนราบกลืนไปกับพื้นหลัง"},
     {}},
    {"convergence",
     "scope",
     gold,
     {"Convergence", "ระนาบจอ"},
     {"Where the scene sits relative to the screen plane — higher values place the scene behind "
      "the screen and make the depth feel stronger; lower values pull the scene toward you and "
      "make the depth feel shallower.",
      "ตำแหน่งของฉากเมื่อเทียบกับระนาบหน้าจอ — ค่าที่สูงขึ้นจะวางฉากไว้หลังหน้าจอ "
      "และทำให้รู้สึกถึงความลึกมากขึ้น ค่าที่ต่ำลงจะดึงฉากเข้ามาหาคุณและทำให้ความลึกดูตื้นลง"},
     {"Start from 1.0, then adjust as appropriate", "เริ่มจาก 1.0 แล้วปรับตามความเหมาะสม"},
     {},
     {"The depth looks shallow, and your eyes have to converge harder, which can cause strain.",
      "ความลึกดูตื้น และดวงตาต้องเพ่งเข้าหากันมากขึ้น ซึ่งอาจทำให้ตาล้าได้"},
     {}},
    {"edge",
     "square.on.square.dashed",
     accentPink,
     {"Edge Refinement", "แก้ขอบภาพ"},
     {"Cleans up the depth around object outlines so edges look crisp instead of haloed or "
      "smeared.",
      "เก็บรายละเอียดความลึกรอบเส้นขอบวัตถุ ให้ขอบดูคมชัดแทนที่จะมีรัศมีหรือดูเลอะ"},
     {"0–2 · Start from the lowest setting and increase until satisfied",
      "0–2 · เริ่มจากค่าต่ำสุดแล้วค่อย ๆ เพิ่มจนพอใจ"},
     {"Uses more processing power — heavy scenes may drop frames.",
      "ใช้พลังประมวลผลมากขึ้น — ฉากที่หนักอาจทำให้เฟรมตก"},
     {"Object outlines may show slight halos or fuzzy edges.",
      "เส้นขอบวัตถุอาจมีรัศมีจาง ๆ หรือขอบฟุ้งเล็กน้อย"},
     {}},
    {"antiflicker",
     "waveform.path.ecg.rectangle",
     accentBlue,
     {"Anti-Flicker", "ลดการกะพริบ"},
     {"Keeps the depth calm and steady while the picture isn't moving much.",
      "ทำให้ความลึกนิ่งและสม่ำเสมอขณะที่ภาพไม่ค่อยเคลื่อนไหว"},
     {"Leave Auto on", "เปิด Auto ไว้"},
     {"Depth reacts more slowly when things start to move.", "ความลึกตอบสนองช้าลงเมื่อภาพเริ่มเคลื่อนไหว"},
     {"Small text and fine details may shimmer slightly.",
      "ตัวอักษรขนาดเล็กและรายละเอียดเล็ก ๆ อาจสั่นไหวเล็กน้อย"},
     {}},
    {"swap",
     "arrow.left.arrow.right",
     accentGreen,
     {"Swap L/R", "สลับตา L/R"},
     {"Switches the left and right eye images. Turn it on only if the 3D looks wrong or "
      "uncomfortable to watch — some glasses expect the eyes in the opposite order.",
      "สลับภาพของตาซ้ายและตาขวา เปิดเฉพาะเมื่อภาพ 3D ดูผิดหรือดูแล้วไม่สบายตา — "
      "แว่นบางรุ่นต้องการภาพของสองตาในลำดับตรงกันข้าม"},
     {"Off for normal glasses", "ปิดไว้สำหรับแว่นทั่วไป"},
     {},
     {},
     {}},
    {"invert",
     "square.2.layers.3d",
     accentGreen,
     {"Invert Depth", "กลับด้านความลึก"},
     {"Flips near and far — what was in front goes behind and vice versa. Use it only if the "
      "whole scene looks inside-out (the background pops forward).",
      "สลับใกล้กับไกล — สิ่งที่อยู่ด้านหน้าจะไปอยู่ด้านหลังและกลับกัน "
      "ใช้เฉพาะเมื่อทั้งฉากดูกลับด้าน (พื้นหลังยื่นออกมาด้านหน้า)"},
     {"Off unless the scene looks reversed", "ปิดไว้ เว้นแต่ฉากดูกลับด้าน"},
     {},
     {},
     {}},
    {"blanksource",
     "moon.fill",
     accentTeal,
     {"Blank this screen while converting", "ปิดภาพจอต้นทางขณะแปลง 3D"},
     {"While converting, the source display goes black — the glasses keep the real picture and "
      "the mouse still works. Handy so others don't see your screen.",
      "ขณะแปลงภาพ หน้าจอต้นทางจะมืดลง — แว่นยังแสดงภาพจริงและเมาส์ยังใช้งานได้ "
      "สะดวกเมื่อไม่ต้องการให้ผู้อื่นเห็นหน้าจอของคุณ"},
     {"On when you don't want others to see the screen outside the glasses",
      "เปิดเมื่อไม่ต้องการให้ผู้อื่นเห็นหน้าจอนอกแว่น"},
     {},
     {},
     {}},
    {"singleglasses",
     "visionpro",
     accentTeal,
     {"Single-glasses mode", "โหมดแว่นเดี่ยว"},
     {"Use the glasses or a 3D display as BOTH the source and the output — the app creates a "
      "private virtual desktop and shows it there in full 3D. Glasses need 3D Mode / Full-SBS; "
      "for a 3D projector or TV set 3D Format to Half-SBS.",
      "ใช้แว่นหรือจอ 3D เป็นทั้งต้นทางและปลายทาง — แอปจะสร้างเดสก์ท็อปเสมือนส่วนตัว "
      "และแสดงบนจอนั้นเป็น 3D เต็มรูปแบบ แว่นต้องเปิดโหมด 3D / Full-SBS "
      "ส่วนโปรเจกเตอร์หรือทีวี 3D ให้ตั้งรูปแบบ 3D เป็น Half-SBS"},
     {"For a glasses-only setup (no monitor), a 3D projector or TV as the only display, or when "
      "you don't want others to see the screen outside the glasses",
      "สำหรับการใช้แว่นอย่างเดียว (ไม่มีจอภาพ) ใช้โปรเจกเตอร์หรือทีวี 3D เป็นจอเดียว "
      "หรือเมื่อไม่ต้องการให้ผู้อื่นเห็นหน้าจอนอกแว่น"},
     {},
     {},
     {}},
    {"preset",
     "wand.and.stars",
     accentPink,
     {"Presets", "พรีเซ็ต"},
     {"One-tap starting points that set Depth, Edge Refinement and Motion together. General for "
      "the desktop, Still for photos, Movie / High-Quality Movie for video. Tweak any knob "
      "afterwards.",
      "จุดเริ่มต้นแบบแตะครั้งเดียวที่ตั้งค่าความลึก การแก้ขอบภาพ และ Motion พร้อมกัน "
      "General สำหรับเดสก์ท็อป Still สำหรับภาพถ่าย Movie / High-Quality Movie สำหรับวิดีโอ "
      "ปรับค่าใดก็ได้ภายหลัง"},
     {"General for everyday use", "General สำหรับการใช้งานทั่วไป"},
     {},
     {},
     {}},
    {"preset.general",
     "macwindow",
     accentPink,
     {"General", "ทั่วไป"},
     {"For everyday use — browsing the web, social media and general apps. A gentle, comfortable "
      "amount of depth that stays easy on the eyes all day.",
      "สำหรับการใช้งานทั่วไป — ท่องเว็บ โซเชียลมีเดีย และแอปทั่วไป "
      "ความลึกพอดีและสบายตา ใช้ได้ทั้งวันโดยไม่ล้าตา"},
     {"Depth 1× · Edge Refinement off · Motion off", "ความลึก 1x · แก้ขอบภาพ ปิด · Motion ปิด"},
     {},
     {},
     {}},
    {"preset.still",
     "photo",
     accentPink,
     {"Still Image", "ภาพนิ่ง"},
     {"For viewing still images with extra depth — pushes the 3D further since there's no "
      "motion to keep smooth. Great for photos and artwork.",
      "สำหรับชมภาพนิ่งที่มีความลึกมากขึ้น — เพิ่มมิติ 3D ได้มากกว่า "
      "เพราะไม่มีการเคลื่อนไหวที่ต้องรักษาความลื่นไหล เหมาะกับภาพถ่ายและงานศิลปะ"},
     {"Depth 1.5× · Edge Refinement off · Motion off", "ความลึก 1.5x · แก้ขอบภาพ ปิด · Motion ปิด"},
     {},
     {},
     {}},
    {"preset.motion",
     "film",
     accentPink,
     {"Movie", "ภาพยนตร์"},
     {"For watching movies and video with extra depth. Adds a touch of Edge Refinement so "
      "moving object outlines stay clean.",
      "สำหรับดูภาพยนตร์และวิดีโอที่มีความลึกมากขึ้น "
      "เพิ่มการแก้ขอบภาพเล็กน้อยให้เส้นขอบของวัตถุที่เคลื่อนไหวยังคมชัด"},
     {"Depth 1.5× · Edge Refinement 1 · Motion off", "ความลึก 1.5x · แก้ขอบภาพ 1 · Motion ปิด"},
     {},
     {},
     {}},
    {"preset.highSpeed",
     "figure.walk",
     accentPink,
     {"High-Quality Movie", "ภาพยนตร์คุณภาพสูง"},
     {"For movies at the highest 3D quality — deepest look plus Motion Enhancement for fast "
      "action and camera pans. Uses more processing power, so best on a capable machine.",
      "สำหรับภาพยนตร์ที่ต้องการคุณภาพ 3D สูงสุด — มิติลึกที่สุดพร้อม Motion Enhancement "
      "สำหรับฉากแอ็กชันที่รวดเร็วและการแพนกล้อง ใช้พลังประมวลผลมากขึ้น "
      "จึงเหมาะกับเครื่องที่มีประสิทธิภาพสูง"},
     {"Depth 2× · Edge Refinement 2 · Motion on", "ความลึก 2x · แก้ขอบภาพ 2 · Motion เปิด"},
     {},
     {},
     {}},
    {"format",
     "rectangle.split.2x1",
     accentTeal,
     {"3D Format", "รูปแบบการแสดงผล 3D"},
     {"How the two eye images are packed for the glasses. Auto matches your glasses; Full-SBS "
      "uses the full panel per eye (sharpest); Half-SBS squeezes both eyes side by side (the app "
      "switches Ratio to Stretch for you so the proportions stay right) and is the format most "
      "3D projectors and TVs accept.",
      "วิธีจัดวางภาพของสองตาสำหรับแว่น Auto จะเลือกให้ตรงกับแว่นของคุณ Full-SBS "
      "ใช้ทั้งจอต่อหนึ่งตา (คมชัดที่สุด) Half-SBS บีบภาพของสองตาไว้เคียงกัน "
      "(แอปจะเปลี่ยนอัตราส่วนเป็น Stretch ให้เพื่อให้สัดส่วนถูกต้อง) "
      "และเป็นรูปแบบที่โปรเจกเตอร์และทีวี 3D ส่วนใหญ่รองรับ"},
     {"Auto — let the app pick · Half-SBS for a 3D projector or TV",
      "Auto — ให้แอปเลือกให้ · Half-SBS สำหรับโปรเจกเตอร์หรือทีวี 3D"},
     {},
     {},
     {}},
    {"resolution",
     "rectangle.and.text.magnifyingglass",
     accentTeal,
     {"Resolution", "ความละเอียดของจอภาพ"},
     {"The output mode sent to the glasses. Auto picks the right one for your 3D format.",
      "โหมดภาพที่ส่งไปยังแว่น Auto จะเลือกโหมดที่เหมาะกับรูปแบบ 3D ของคุณ"},
     {"Auto", "Auto"},
     {},
     {},
     {}},
    {"ratio",
     "aspectratio",
     accentTeal,
     {"Ratio", "สัดส่วนภาพ"},
     {"How the picture fills each eye. Fit keeps the original proportions; Stretch fills the "
      "whole frame but can distort the shape. Picking Half-SBS switches this to Stretch "
      "automatically (you can change it back).",
      "วิธีที่ภาพเติมพื้นที่ของแต่ละตา Fit รักษาสัดส่วนเดิม Stretch เติมเต็มทั้งเฟรม "
      "แต่อาจทำให้รูปทรงผิดเพี้ยน การเลือก Half-SBS จะเปลี่ยนเป็น Stretch ให้อัตโนมัติ "
      "(เปลี่ยนกลับได้)"},
     {"Fit for Full-SBS · Stretch for Half-SBS (set for you)",
      "Fit สำหรับ Full-SBS · Stretch สำหรับ Half-SBS (ตั้งให้อัตโนมัติ)"},
     {},
     {},
     {}},
    {"depthquality",
     "cube.transparent",
     gold,
     {"Performance Mode", "โหมดการทำงาน"},
     {"How much processing the 3D conversion uses. Maximum gives the finest depth detail. "
      "Balanced and Efficient use progressively less of the machine's resources and help it run "
      "cooler, while the depth of small details and the quality of object edges drop slightly.",
      "ปริมาณการประมวลผลที่ใช้ในการแปลงเป็น 3D Maximum ให้รายละเอียดความลึกที่ละเอียดที่สุด "
      "Balanced และ Efficient ใช้ทรัพยากรของเครื่องน้อยลงตามลำดับและช่วยให้เครื่องเย็นลง "
      "แต่ความลึกของรายละเอียดเล็ก ๆ และคุณภาพของขอบวัตถุจะลดลงเล็กน้อย"},
     {"Balanced for everyday use · Maximum when quality matters most and the machine can handle "
      "it · Efficient if the machine is short on resources or runs too hot",
      "Balanced สำหรับการใช้งานทั่วไป · Maximum เมื่อคุณภาพสำคัญที่สุดและเครื่องรองรับได้ · "
      "Efficient เมื่อเครื่องมีทรัพยากรไม่พอหรือร้อนเกินไป"},
     {},
     {},
     {}},
    {"maxfps",
     "speedometer",
     gold,
     {"Max FPS", "FPS สูงสุด"},
     {"Caps how many frames per second are shown on the glasses.", "จำกัดจำนวนเฟรมต่อวินาทีที่แสดงบนแว่น"},
     {"30 for everyday use · 60 for movies", "30 สำหรับการใช้งานทั่วไป · 60 สำหรับภาพยนตร์"},
     {"Higher rates use more processing power.", "อัตราเฟรมที่สูงขึ้นใช้พลังประมวลผลมากขึ้น"},
     {"Motion looks less smooth.", "การเคลื่อนไหวดูลื่นไหลน้อยลง"},
     {}},
    {"captureres",
     "camera.viewfinder",
     gold,
     {"Capture Resolution", "ความละเอียดการจับภาพ"},
     {"How sharp the captured picture is before it becomes 3D. Native is sharpest — but a very "
      "high native resolution costs more to process.",
      "ความคมชัดของภาพที่จับได้ก่อนแปลงเป็น 3D Native คมชัดที่สุด — "
      "แต่ความละเอียด Native ที่สูงมากจะใช้การประมวลผลมากขึ้น"},
     {"Auto", "Auto"},
     {"Sharper, but heavier — slower machines may drop frames.",
      "คมชัดขึ้นแต่หนักขึ้น — เครื่องที่ช้ากว่าอาจทำให้เฟรมตก"},
     {"Smoother performance, but the picture turns softer.", "ทำงานได้ลื่นไหลขึ้น แต่ภาพจะนุ่มลง"},
     {}},
    {"motion",
     "figure.run",
     gold,
     {"Motion Enhancement", "เพิ่มประสิทธิภาพของภาพเคลื่อนไหว"},
     {"Gives subjects cleaner edges in moving pictures, especially when the subject moves "
      "quickly or the camera pans. Turning this option on uses more of your machine's "
      "resources.",
      "ทำให้ขอบของวัตถุในภาพเคลื่อนไหวคมชัดขึ้น โดยเฉพาะเมื่อวัตถุเคลื่อนที่เร็ว "
      "หรือมีการแพนกล้อง การเปิดตัวเลือกนี้จะใช้ทรัพยากรของเครื่องมากขึ้น"},
     {"On for movies with lots of motion or camera pans · Off when viewing still images, as it "
      "can make subject edges look distorted or jagged",
      "เปิดสำหรับภาพยนตร์ที่มีการเคลื่อนไหวหรือแพนกล้องมาก · ปิดเมื่อดูภาพนิ่ง "
      "เพราะอาจทำให้ขอบวัตถุดูผิดเพี้ยนหรือเป็นรอยหยัก"},
     {},
     {},
     {}},
    {"source",
     "rectangle.on.rectangle",
     accentTeal,
     {"Source Display", "จอต้นทาง"},
     {"The screen the app captures and converts to 3D — usually your main monitor. Pick the "
      "display whose content you want to watch in 3D.",
      "หน้าจอที่แอปจับภาพและแปลงเป็น 3D — ปกติคือจอภาพหลักของคุณ "
      "เลือกจอที่มีเนื้อหาที่คุณต้องการดูเป็น 3D"},
     {"Your everyday monitor", "จอภาพที่คุณใช้เป็นประจำ"},
     {},
     {},
     {}},
    {"output",
     "eyeglasses",
     accentTeal,
     {"Output Display", "จอปลายทาง"},
     {"The AR/XR glasses that show the 3D result. They must be set to Extended (not Mirror) and "
      "have their 3D / SBS mode on.",
      "แว่น AR/XR ที่แสดงผล 3D ต้องตั้งเป็น Extended (ไม่ใช่ Mirror) "
      "และเปิดโหมด 3D / SBS ของแว่นไว้"},
     {"Your AR/XR glasses", "แว่น AR/XR ของคุณ"},
     {},
     {},
     {}},
    {"autostart",
     "play.circle.fill",
     accentGreen,
     {"Auto-Start", "เริ่มแปลงอัตโนมัติ"},
     {"Starts converting by itself the moment AR/XR glasses are connected (normal mode only). If "
      "the glasses are not in 3D Mode yet, the usual reminder appears and converting starts as "
      "soon as you turn 3D on. If you press Stop, it will not start again until the glasses are "
      "reconnected.",
      "เริ่มแปลงภาพเองทันทีที่เชื่อมต่อแว่น AR/XR (เฉพาะโหมดปกติ) หากแว่นยังไม่อยู่ในโหมด 3D "
      "จะมีการแจ้งเตือนตามปกติ และเริ่มแปลงภาพทันทีที่คุณเปิด 3D หากคุณกดหยุด "
      "จะไม่เริ่มอีกจนกว่าจะเชื่อมต่อแว่นใหม่"},
     {"On if you use the glasses the same way every time", "เปิดไว้หากคุณใช้แว่นแบบเดียวกันทุกครั้ง"},
     {},
     {},
     {}},
    {"remotescreen",
     "iphone.gen3",
     gold,
     {"Remote Screen", "Remote Screen"},
     {"For using AR glasses with a smartphone: the smartphone receives the picture from the "
      "computer wirelessly, and can also be used as a trackpad and keyboard to control the "
      "computer wirelessly.",
      "สำหรับใช้แว่น AR กับ Smartphone: Smartphone รับภาพจากคอมพิวเตอร์แบบไร้สาย "
      "และยังใช้เป็น Trackpad และ Keyboard เพื่อควบคุมคอมพิวเตอร์แบบไร้สายได้ด้วย"},
     {"When the glasses cannot be connected to this computer directly, or to send the 3D SBS "
      "picture from the computer to a smartphone wirelessly",
      "เมื่อเชื่อมต่อแว่นกับคอมพิวเตอร์เครื่องนี้โดยตรงไม่ได้ หรือเพื่อส่งภาพ 3D SBS "
      "จากคอมพิวเตอร์ไปยัง Smartphone แบบไร้สาย"},
     {},
     {},
     {}},
    {"markglasses",
     "eyeglasses",
     gold,
     {"Mark as Glasses", "ทำเครื่องหมายว่าเป็นแว่น"},
     {"Tags this display as your AR/XR glasses when the app didn't detect them automatically. "
      "Turn it on for the display that is really your glasses — it is then treated as the 3D "
      "output (Full-SBS) and kept out of the source list.",
      "ระบุว่าจอนี้คือแว่น AR/XR ของคุณ เมื่อแอปตรวจไม่พบโดยอัตโนมัติ "
      "เปิดสำหรับจอที่เป็นแว่นของคุณจริง ๆ — จอนั้นจะถูกใช้เป็นปลายทาง 3D (Full-SBS) "
      "และไม่อยู่ในรายการจอต้นทาง"},
     {"Only when your glasses aren't auto-detected", "เฉพาะเมื่อแอปตรวจไม่พบแว่นของคุณโดยอัตโนมัติ"},
     {},
     {},
     {}},
    {"mode",
     "rectangle.split.3x1",
     purple,
     {"Basic / Advanced", "พื้นฐาน / ขั้นสูง"},
     {"Basic keeps only the essentials — displays, presets and Start. Advanced opens every "
      "fine-tuning control (3D Image, Performance), the realtime monitor and this guide.",
      "พื้นฐานแสดงเฉพาะสิ่งจำเป็น — จอภาพ พรีเซ็ต และปุ่มเริ่ม "
      "ขั้นสูงเปิดตัวควบคุมการปรับแต่งทั้งหมด (ภาพ 3D, ประสิทธิภาพ) "
      "มอนิเตอร์เรียลไทม์ และคู่มือนี้"},
     {"Basic for quick use · Advanced to fine-tune for a result that suits you better",
      "พื้นฐานสำหรับใช้งานอย่างรวดเร็ว · ขั้นสูงเพื่อปรับแต่งให้ได้ผลลัพธ์ที่เหมาะกับคุณยิ่งขึ้น"},
     {},
     {},
     {}},
    {"start",
     "play.fill",
     purple,
     {"Start / Stop Conversion", "เริ่ม / หยุดการแปลงภาพ"},
     {"Starts (or stops) converting your screen to 3D on the glasses. Pick a source display and "
      "your glasses first, and turn the glasses' 3D / SBS mode on.",
      "เริ่ม (หรือหยุด) การแปลงหน้าจอของคุณเป็น 3D บนแว่น "
      "เลือกจอต้นทางและแว่นของคุณก่อน แล้วเปิดโหมด 3D / SBS ของแว่น"},
     {"Press once everything is set up", "กดเมื่อตั้งค่าทุกอย่างเรียบร้อยแล้ว"},
     {},
     {},
     {"(Ctrl+Alt+S)", "(Ctrl+Alt+S)"}},
    {"monitor",
     "gauge.with.dots.needle.67percent",
     purple,
     {"Realtime Monitor", "มอนิเตอร์เรียลไทม์"},
     {"A live readout while converting: the capture resolution, the depth level, and the capture "
      "/ render frame rates. The switch turns it off to save a little processing.",
      "แสดงค่าสด ๆ ขณะแปลงภาพ: ความละเอียดการจับภาพ ระดับความลึก "
      "และอัตราเฟรมของการจับภาพ / การเรนเดอร์ สวิตช์นี้ปิดการแสดงเพื่อประหยัดการประมวลผลเล็กน้อย"},
     {"Leave on to keep an eye on performance", "เปิดไว้เพื่อคอยดูประสิทธิภาพ"},
     {},
     {},
     {}},
    {"language",
     "globe",
     accentTeal,
     {"Language", "ภาษา"},
     {"Switches the app's language between English and Thai.",
      "สลับภาษาของแอประหว่างภาษาอังกฤษและภาษาไทย"},
     {},
     {},
     {},
     {}},
    {"guidetoggle",
     "sparkles.rectangle.stack.fill",
     accentPink,
     {"Guide Dialog", "กล่องคู่มือแนะนำ"},
     {"Shows or hides this guide panel.", "แสดงหรือซ่อนแผงคู่มือนี้"},
     {"On when you want detailed guidance for each setting",
      "เปิดเมื่อต้องการคำแนะนำโดยละเอียดสำหรับการตั้งค่าแต่ละรายการ"},
     {},
     {},
     {}},
    {"pin",
     "pin.fill",
     gold,
     {"Pin on Top", "ปักหมุดไว้ด้านบน"},
     {"Keeps the control panel floating above every other app.", "ให้แผงควบคุมลอยอยู่เหนือแอปอื่นทั้งหมด"},
     {},
     {},
     {},
     {"(Ctrl+Alt+P) toggles it · (Ctrl+Alt+W) brings the window to the front",
      "(Ctrl+Alt+P) เปิด/ปิด · (Ctrl+Alt+W) นำหน้าต่างขึ้นมาด้านหน้า"}},
    {"collapse",
     "sidebar.left",
     purple,
     {"Collapse to Sidebar", "ย่อเป็นแถบด้านข้าง"},
     {"Shrinks the whole panel into a small strip of icons to take up less space on your screen.",
      "ย่อแผงทั้งหมดเป็นแถบไอคอนเล็ก ๆ เพื่อใช้พื้นที่บนหน้าจอน้อยลง"},
     {},
     {},
     {},
     {}},
    {"settings",
     "gearshape.fill",
     gold,
     {"Settings", "ตั้งค่า"},
     {"Opens Settings with the app's setting options.", "เปิดหน้าการตั้งค่าพร้อมตัวเลือกการตั้งค่าของแอป"},
     {},
     {},
     {},
     {}},
}};

// Thai is the only language tested for and everything else gets English, so a value added to
// AppLanguage would show English texts until it is handled here.
QString pick(const char* en, const char* th, AppLanguage lang) {
    // The texts need UTF-8 decoding, unlike the ids and symbol names, which are plain ASCII and go
    // through Latin-1. Even the English ones contain signs beyond ASCII: "×" takes two bytes in
    // UTF-8 and would come out as two wrong characters if read as Latin-1.
    return QString::fromUtf8(lang == AppLanguage::th ? th : en);
}

// Turns a null text into an empty optional, which is what the dialog tests to show or hide a row.
// An empty but non-null literal would count as present and leave a visible row with no text, so a
// note that does not apply must be left null.
std::optional<QString> note(const Text& t, AppLanguage lang) {
    if (!t.en) {
        return std::nullopt;
    }
    // Past the test above only en is known to be set; the Thai text is taken on trust from the
    // table.
    return pick(t.en, t.th, lang);
}

}  // namespace

// Compares the id with each row in turn, which for 34 short strings needs no index. The entry is a
// snapshot in one language: it does not follow a later language change, which is why GuideDialog
// asks again when the state reports one.
std::optional<GuideEntry> guideEntry(const QString& id, AppLanguage lang) {
    for (const Topic& t : kTopics) {
        // The whole id has to match, including case. "motion" therefore finds the Motion
        // Enhancement topic and not "preset.motion", and "preset" does not pick up
        // "preset.general". No row has an empty id, so an empty one matches nothing.
        if (id != QLatin1String(t.id)) {
            continue;
        }
        // Filled by position again, in the same order as the table row. For "swap" in English this
        // gives the green accent, the title "Swap L/R", the recommendation "Off for normal
        // glasses" and three empty notes, so the panel shows the badge and no note rows.
        return GuideEntry{QString::fromLatin1(t.icon),
                          t.accent(),
                          pick(t.title.en, t.title.th, lang),
                          pick(t.desc.en, t.desc.th, lang),
                          note(t.recommend, lang),
                          note(t.high, lang),
                          note(t.low, lang),
                          note(t.shortcut, lang)};
    }
    // Reached for an id that is not in the table. The dialog then shows the welcome texts, and the
    // welcome picture as well unless its image lookup has something for that id.
    return std::nullopt;
}

// For callers that hold the session state: a language passed in wins over the one in the state.
// The state is read only during the call, so neither it nor a reference to it stays in the entry.
std::optional<GuideEntry> guideEntry(const QString& id, const AppState& state,
                                     std::optional<AppLanguage> lang) {
    // value_or() takes its argument already evaluated, so the state's language is read even when
    // lang is set and the result is not needed.
    return guideEntry(id, lang.value_or(state.language()));
}

// Gives the ids in table order. The reference stays valid until the program ends, and the list is
// the same at each call, so callers may hold on to it; whoever wants another order has to sort a
// copy.
const std::vector<QString>& guideTopicIds() {
    // The lambda runs at the first call only. C++ guarantees that a local static is initialised
    // once even if several threads arrive together, so no lock is needed, and later calls just
    // return the finished list.
    static const std::vector<QString> ids = [] {
        std::vector<QString> out;
        // The final size is known, so one allocation is enough and the strings are not moved while
        // the list grows.
        out.reserve(kTopics.size());
        for (const Topic& t : kTopics) {
            out.push_back(QString::fromLatin1(t.id));
        }
        return out;
    }();
    return ids;
}

// Searches for and decodes the file at each call and keeps nothing; GuideDialog stores the answers
// per topic. A refused id, a missing file and an unreadable one all give the same empty result,
// which the dialog answers by drawing the topic's symbol, so a missing illustration is a normal
// case and not an error.
std::optional<QImage> guideImage(const QString& id) {
    // An id is a file's base name only: one that could leave the folder has no illustration.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.'))) {
        // Only a dot at the start is refused, because ids such as "preset.still" contain one.
        // ".depth" and ".." stop at that test and "other/depth" at the slash. Without the test for
        // emptiness, an empty id would go on to look for "guide/.png".
        return std::nullopt;
    }
    // The id becomes UTF-8 here and the extension is appended to it whole, so "preset.still" gives
    // guide/preset.still.png; the dot inside the id is not taken for an extension.
    const auto path = platform::findResource("guide/" + id.toStdString() + ".png");
    // Has to come before the path is dereferenced below.
    if (!path) {
        return std::nullopt;
    }
    QImage image;
    // Naming the format makes Qt use its PNG reader and not guess from the content, so a file of
    // another type saved under a .png name fails here. Either sign of failure, a false return or a
    // null image, ends in the empty result, so a caller that gets an image can use its size
    // without checking for null.
    if (!image.load(QString::fromStdString(path->string()), "PNG") || image.isNull()) {
        return std::nullopt;
    }
    // QImage shares its pixel data, so handing the image out and keeping it in the dialog's map
    // does not duplicate the decoded picture.
    return image;
}

}  // namespace ovistra::guide
