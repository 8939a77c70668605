// Rendered only in the web view: no server rendering and nothing prerendered,
// so the one fallback page serves every route.
export const ssr = false;
export const prerender = false;
