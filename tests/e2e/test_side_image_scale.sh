#!/usr/bin/env bash
# The side image on the screen, against the medium's installer.jpg (fine detail: noise): at scale 1
# the wizard shows its own pixels, unscaled; at a 200% scale (GDK_SCALE=2) it keeps its logical size
# and is drawn smoothly at the screen's pixels, not as 2x2 blocks of the same colour (each pixel
# doubled), while shrunk back by half it is still the medium's image.
source "$(dirname "$0")/lib.sh"
E2E_SCREEN=2048x1536
e2e_begin
e2e_medium
image=$E2E_MEDIUM/installer.jpg
convert -size 100x200 xc: -seed 7 +noise Random -blur 0x0.6 -quality 95 "$image"
convert "$image" "$E2E_ROOT/original.png"
caption=$(e2e_key_value Caption)

# The part of the screenshot SHOT that the side image covers at SCALE, into FILE; AT-SPI gives the
# image's place and size in logical pixels, which must be the image's own size.
sideImageOnScreen() {
    local scale=$1 shot=$2 file=$3 x y width height
    read -r x y width height <<<"$E2E_UI"
    e2e_assert_eq "100 200" "$width $height" "the logical size of the side image at scale $scale"
    convert "$shot" -crop "$((width * scale))x$((height * scale))+$((x * scale))+$((y * scale))" +repage "$file"
}

# The number of pixels of FILE that differ from its 2x2 blocks made uniform (each block the colour
# of one of its pixels): 0 when every pixel is doubled.
pixelsOutsideUniformBlocks() {
    convert "$1" -sample 50% -sample 200% "$1.blocks.png"
    compare -metric AE "$1" "$1.blocks.png" null: 2>&1 || true
}

for scale in 1 2; do
    echo "case: GDK_SCALE=$scale"
    E2E_EXTRA_ENV=("GDK_SCALE=$scale")
    e2e_build_env
    e2e_start_installer
    e2e_wait_window "$caption"
    e2e_focus
    e2e_wait_page welcome
    e2e_ui_wait --window "$caption" --role icon
    shot=$(e2e_shot "welcome-at-scale-$scale")
    shown="$E2E_ROOT/shown-$scale.png"
    sideImageOnScreen "$scale" "$shot" "$shown"
    case $scale in
    1)
        e2e_assert_eq 0 "$(compare -metric AE "$shown" "$E2E_ROOT/original.png" null: 2>&1 || true)" \
            "pixels of the side image at scale 1 that differ from installer.jpg"
        ;;
    2)
        outside=$(pixelsOutsideUniformBlocks "$shown")
        # A pixel-doubled image has none; a smooth one, of noise, has most of its 80,000.
        ((outside > 20000)) || e2e_fail "the side image at scale 2 is pixel-doubled: only $outside of its 80000 pixels lie outside uniform 2x2 blocks"
        # Halved by averaging, the smooth image differs from the medium's by an RMSE of about 0.06;
        # any other part of the screen by about 0.5.
        convert "$shown" -scale 50% "$shown.halved.png"
        difference=$(compare -metric RMSE "$shown.halved.png" "$E2E_ROOT/original.png" null: 2>&1 |
            sed 's/.*(\(.*\))/\1/') || true
        awk -v d="$difference" 'BEGIN { exit !(d < 0.15) }' ||
            e2e_fail "the side image at scale 2, shrunk by half, is not installer.jpg (RMSE $difference)"
        ;;
    esac
    e2e_key Escape
    e2e_wait_window_gone "$caption"
    e2e_expect_exit 0
done
e2e_pass
