#!/usr/bin/python3
"""Makes the pictures of this folder and what an outside decoder shows for each.

Every JPEG is written by PIL (libjpeg underneath, with PIL's own EXIF and profile writing); every
expected picture is PIL's decoding of that file turned upright (ImageOps.exif_transpose) and
converted to sRGB through the embedded profile (ImageCms), so nothing here comes from the
program. The profiles are made by make_profiles.cpp with Little CMS.

Run from anywhere with Debian's python3 (PIL, and g++ with liblcms2-dev):
    /usr/bin/python3 tests/pictures/upright_and_colour/make_fixtures.py
"""

import io
import os
import subprocess
import tempfile

from PIL import Image, ImageCms, ImageDraw, ImageOps

HERE = os.path.dirname(os.path.abspath(__file__))

# What each orientation value asks for, as the inverse: the stored picture is the upright one
# turned this way, so that turning it upright by its tag gives the upright one back.
STORED_FROM_UPRIGHT = {
    1: None,
    2: Image.Transpose.FLIP_LEFT_RIGHT,
    3: Image.Transpose.ROTATE_180,
    4: Image.Transpose.FLIP_TOP_BOTTOM,
    5: Image.Transpose.TRANSPOSE,
    6: Image.Transpose.ROTATE_90,
    7: Image.Transpose.TRANSVERSE,
    8: Image.Transpose.ROTATE_270,
}


def upright_scene():
    """72 x 45, unlike itself under every turn and mirror: four coloured corners, a bar along
    the top and a step near the left."""
    im = Image.new("RGB", (72, 45))
    px = im.load()
    for y in range(45):
        for x in range(72):
            px[x, y] = (120 + x, 110 + y, 150)
    d = ImageDraw.Draw(im)
    d.rectangle([0, 0, 21, 13], fill=(220, 30, 30))
    d.rectangle([56, 0, 71, 9], fill=(30, 170, 40))
    d.rectangle([0, 34, 13, 44], fill=(30, 50, 210))
    d.rectangle([60, 36, 71, 44], fill=(250, 250, 250))
    d.rectangle([22, 3, 55, 6], fill=(20, 20, 20))
    d.rectangle([4, 16, 9, 30], fill=(240, 200, 20))
    return im


def patches():
    """64 x 48: saturated and everyday colours in 16 x 16 patches, where a wrong conversion
    shows most."""
    colours = [
        (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0),
        (0, 255, 255), (255, 0, 255), (128, 128, 128), (224, 172, 140),
        (40, 90, 30), (250, 250, 250), (10, 10, 10), (90, 140, 220),
    ]
    im = Image.new("RGB", (64, 48))
    d = ImageDraw.Draw(im)
    for i, c in enumerate(colours):
        x, y = (i % 4) * 16, (i // 4) * 16
        d.rectangle([x, y, x + 15, y + 15], fill=c)
    return im


def save_jpeg(im, name, **options):
    path = os.path.join(HERE, name + ".jpg")
    im.save(path, "JPEG", **options)
    return path


def outside_view(path, profile_bytes=None):
    """What PIL shows of the file: upright and, with a profile, in sRGB."""
    with Image.open(path) as im:
        im.load()
        upright = ImageOps.exif_transpose(im)
    if profile_bytes:
        upright = ImageCms.profileToProfile(
            upright,
            ImageCms.ImageCmsProfile(io.BytesIO(profile_bytes)),
            ImageCms.createProfile("sRGB"),
            renderingIntent=ImageCms.Intent.PERCEPTUAL,
            outputMode="RGB",
        )
    elif upright.mode == "CMYK":
        # No profile: the inks multiplied out, as browsers show such a file.
        c, m, y, k = (list(b.getdata()) for b in upright.split())
        rgb = [
            tuple(round((255 - ink) * (255 - kk) / 255) for ink in (cc, mm, yy))
            for cc, mm, yy, kk in zip(c, m, y, k)
        ]
        upright = Image.new("RGB", upright.size)
        upright.putdata(rgb)
    return upright.convert("RGB")


def expect(path, profile_bytes=None):
    outside_view(path, profile_bytes).save(path[:-4] + ".png", optimize=True)


def exif_with_orientation(value):
    exif = Image.Exif()
    exif[0x0112] = value
    return exif.tobytes()


def main():
    with tempfile.TemporaryDirectory() as work:
        tool = os.path.join(work, "make_profiles")
        subprocess.run(["g++", "-std=c++20", os.path.join(HERE, "make_profiles.cpp"),
                        "-llcms2", "-o", tool], check=True)
        subprocess.run([tool], cwd=work, check=True)
        profiles = {}
        for name in ("adobe_rgb", "display_p3", "grey_gamma18", "press_cmyk"):
            with open(os.path.join(work, name + ".icc"), "rb") as f:
                profiles[name] = f.read()
    profiles["srgb"] = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()

    scene = upright_scene()
    for value, turn in STORED_FROM_UPRIGHT.items():
        stored = scene if turn is None else scene.transpose(turn)
        # 4:2:0, as phones write: the chroma rows and columns are shared across a crop's edge.
        path = save_jpeg(stored, "orientation_%d" % value, quality=92, subsampling=2,
                         exif=exif_with_orientation(value))
        expect(path)

    # Progressive, as editors save for the web: all scans are gathered before the box's rows.
    path = save_jpeg(scene.transpose(STORED_FROM_UPRIGHT[6]), "orientation_6_progressive",
                     quality=92, subsampling=2, progressive=True, exif=exif_with_orientation(6))
    expect(path)

    colours = patches()
    in_space = {}
    for name in ("adobe_rgb", "display_p3", "srgb"):
        # The patches as a camera set to that space records them: the same colours, other
        # numbers, which only a conversion shows as they were.
        in_space[name] = ImageCms.profileToProfile(
            colours, ImageCms.createProfile("sRGB"),
            ImageCms.ImageCmsProfile(io.BytesIO(profiles[name])),
            renderingIntent=ImageCms.Intent.PERCEPTUAL, outputMode="RGB")
        path = save_jpeg(in_space[name], name, quality=95, subsampling=0,
                         icc_profile=profiles[name])
        expect(path, profiles[name])
    path = save_jpeg(colours, "no_profile", quality=95, subsampling=0)
    expect(path)

    # A camera's picture held on its side, with its camera's colours.
    path = save_jpeg(in_space["adobe_rgb"].transpose(Image.Transpose.ROTATE_90),
                     "adobe_rgb_orientation_6",
                     quality=95, subsampling=0, icc_profile=profiles["adobe_rgb"],
                     exif=exif_with_orientation(6))
    expect(path, profiles["adobe_rgb"])

    path = save_jpeg(colours.convert("L"), "grey_gamma18", quality=95,
                     icc_profile=profiles["grey_gamma18"])
    expect(path, profiles["grey_gamma18"])

    # PIL writes CMYK as Adobe's writers do: inverted inks and an Adobe marker.
    inks = colours.convert("CMYK")
    path = save_jpeg(inks, "cmyk_press", quality=95, icc_profile=profiles["press_cmyk"])
    expect(path, profiles["press_cmyk"])
    path = save_jpeg(inks, "cmyk_no_profile", quality=95)
    expect(path)
    # Inks are converted row by row as they are decoded, before the rows are turned.
    path = save_jpeg(inks.transpose(STORED_FROM_UPRIGHT[8]), "cmyk_press_orientation_8",
                     quality=95, icc_profile=profiles["press_cmyk"], exif=exif_with_orientation(8))
    expect(path, profiles["press_cmyk"])
    path = save_jpeg(inks.transpose(STORED_FROM_UPRIGHT[3]), "cmyk_no_profile_orientation_3",
                     quality=95, exif=exif_with_orientation(3))
    expect(path)


if __name__ == "__main__":
    main()
