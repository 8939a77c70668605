export const FONT_FILES: Record<string, string>;
export function copyFonts(distDir: string): void;
