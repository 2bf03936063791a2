// Fills a text's {name} slots; {s} is the plural ending, written only when the count is above 1.
export function fill(template: string, values: Record<string, string | number> = {}): string {
  return template.replace(/\{(\w+)\}/g, (whole, name: string) => {
    const value = values[name];
    return value === undefined ? whole : String(value);
  });
}

export function plural(template: string, count: number, values: Record<string, string | number> = {}): string {
  return fill(template.replaceAll("{s}", count > 1 ? "s" : ""), values);
}
