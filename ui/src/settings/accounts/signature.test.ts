import { describe, expect, it } from "vitest";
import type { GraphicSignature } from "../../bridge/records";
import {
  checkSignatureFile,
  contentBounds,
  displaySize,
  encodeWithinLimit,
  imageTooLarge,
  pdfScale,
  pdfSurface,
  resizeDisplay,
  type Rect,
  type SignatureKind,
} from "./signature";

describe("the signature file checks", () => {
  it.each<[string, number, string, SignatureKind | string]>([
    ["signature.png", 10, "image/png", "png"],
    ["scan.JPG", 10, "image/jpeg", "jpeg"],
    ["scan.jpeg", 10, "", "jpeg"],
    ["tampon.Pdf", 10_485_760, "application/pdf", "pdf"],
    ["signature.PNG", 10, "image/jpeg", "Le type du fichier PNG est invalide."],
    ["scan.jpg", 10, "image/png", "Le type du fichier JPEG est invalide."],
    ["tampon.pdf", 10, "application/octet-stream", "Le type du fichier PDF est invalide."],
    ["signature.gif", 10, "image/gif", "Formats acceptés : PNG, JPG, JPEG ou PDF."],
    ["png", 10, "", "Formats acceptés : PNG, JPG, JPEG ou PDF."],
    ["vide.png", 0, "image/png", "Le fichier de signature doit peser entre 1 octet et 10 Mo."],
    ["lourd.png", 10_485_761, "image/png", "Le fichier de signature doit peser entre 1 octet et 10 Mo."],
  ])("%s of %i bytes typed %j: %s", (name, size, type, outcome) => {
    if (outcome === "pdf" || outcome === "png" || outcome === "jpeg")
      expect(checkSignatureFile(name, size, type)).toBe(outcome);
    else expect(() => checkSignatureFile(name, size, type)).toThrow(outcome);
  });
});

describe("the signature arithmetic", () => {
  it("renders an A4 page at about 4.03 on a surface within the budgets", () => {
    const scale = pdfScale(595, 842);
    expect(scale).toBeCloseTo(4.0336, 3);
    expect(scale).toBe(Math.min(6, 2400 / 595, Math.sqrt(20_000_000 / (595 * 842))));
    const surface = pdfSurface(595, 842, scale);
    expect(surface).toEqual({ width: 2400, height: Math.ceil(842 * scale) });
    expect(surface.width * surface.height).toBeLessThanOrEqual(20_000_000 + 2400 + 3397);
    // A small page is held by the largest scale; a huge one by the pixel budget.
    expect(pdfScale(100, 50)).toBe(6);
    expect(pdfScale(300, 3000)).toBeCloseTo(Math.sqrt(20_000_000 / 900_000), 9);
    expect(pdfSurface(0.1, 0.1, 1)).toEqual({ width: 1, height: 1 });
  });

  it.each([
    [0, 10, true],
    [10, 0, true],
    [5000, 4000, false],
    [5000, 4001, true],
  ])("an image of %i × %i is too large: %s", (w, h, tooLarge) => expect(imageTooLarge(w, h)).toBe(tooLarge));

  // An image of a white background with a dark drawing at the given place.
  function drawing(width: number, height: number, x: number, y: number, w: number, h: number, alpha = 255) {
    const rgba = new Uint8ClampedArray(width * height * 4).fill(255);
    for (let row = y; row < y + h; row += 1)
      for (let col = x; col < x + w; col += 1) rgba.set([20, 20, 20, alpha], (row * width + col) * 4);
    return rgba;
  }

  it("cuts the drawn part with its margin, kept within the image", () => {
    expect(contentBounds(drawing(40, 30, 10, 8, 5, 4), 40, 30)).toEqual({ x: 4, y: 2, width: 17, height: 16 });
    expect(contentBounds(drawing(40, 30, 0, 27, 3, 3), 40, 30)).toEqual({ x: 0, y: 21, width: 9, height: 9 });
    // Near-white and nearly transparent pixels are background.
    const faint = drawing(20, 20, 5, 5, 2, 2, 11);
    faint.set([246, 250, 255, 255], 0);
    expect(contentBounds(faint, 20, 20)).toBeNull();
    const light = drawing(20, 20, 5, 5, 2, 2, 12);
    expect(contentBounds(light, 20, 20)).toEqual({ x: 0, y: 0, width: 13, height: 13 });
  });

  it("prepares a 3000 × 1000 drawing: cut, scaled to 1200 px, shown at half width and at most 360", () => {
    const rgba = drawing(3000, 1000, 800, 400, 1400, 200);
    const cut = contentBounds(rgba, 3000, 1000) as Rect;
    expect(cut).toEqual({ x: 794, y: 394, width: 1412, height: 212 });
    const sizes: Array<[number, number]> = [];
    const encoded = encodeWithinLimit(cut.width, cut.height, (w, h) => (sizes.push([w, h]), "A".repeat(1000)));
    expect(sizes).toEqual([[1200, 180]]);
    expect(encoded).toMatchObject({ pixelWidth: 1200, pixelHeight: 180 });
    expect(displaySize(1200, 180)).toEqual({ width: 360, height: 54 });
  });

  it.each([
    [600, 200, { width: 300, height: 100 }],
    [480, 101, { width: 240, height: 51 }],
    [479, 100, { width: 360, height: 75 }],
    [300, 90, { width: 300, height: 90 }],
    [1000, 1, { width: 360, height: 1 }],
  ])("shows %i × %i px at %j", (w, h, size) => expect(displaySize(w, h)).toEqual(size));

  it("shrinks by three quarters until the encoding fits 614,400 bytes, six attempts at most", () => {
    const widths: number[] = [];
    // 819,200 base64 characters hold exactly 614,400 bytes.
    const fits = (limitWidth: number) => (w: number) => (
      widths.push(w),
      "A".repeat(w > limitWidth ? 819_204 : 819_200)
    );
    expect(encodeWithinLimit(1000, 500, fits(600))).toMatchObject({ pixelWidth: 563, pixelHeight: 282 });
    expect(widths).toEqual([1000, 750, 563]);
    widths.length = 0;
    expect(() => encodeWithinLimit(2000, 10, fits(0))).toThrow("La signature préparée dépasse la limite de 600 Ko.");
    expect(widths).toEqual([1200, 900, 675, 506, 380, 285]);
    expect(() => encodeWithinLimit(10, 10, () => null)).toThrow("Image de signature impossible à préparer.");
  });

  const graphic: GraphicSignature = {
    fileName: "s.png",
    mimeType: "image/png",
    data: "",
    width: 300,
    height: 100,
    pixelWidth: 600,
    pixelHeight: 200,
  };
  it.each<["width" | "height", number, boolean, { width: number; height: number }]>([
    ["width", 150, true, { width: 150, height: 50 }],
    ["height", 40.4, true, { width: 120, height: 40 }],
    ["width", 150, false, { width: 150, height: 100 }],
    ["width", 0, true, { width: 1, height: 1 }],
    ["width", 9000, true, { width: 2400, height: 800 }],
    ["height", 2400, true, { width: 7200, height: 2400 }],
  ])("typing the %s %d (proportions %s) gives %j", (side, value, keep, size) => {
    expect(resizeDisplay(graphic, side, value, keep)).toMatchObject(size);
  });
});
