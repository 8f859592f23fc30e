// The annotation tool's drawing over the previewed page: a button per annotation (kept from one
// drawing to the next), the SVG of arrows and callout leaders, the polyline being laid, the
// highlight being swept, and the handles of the selected callout or arrow.
//
// `s` is the controller's state: on, list, selectedId, polyline, gesture, toolColors.

import { arrowBoundsOf, calloutAttachPoint, colorCss, colorOrDefault } from './annotation-geometry.js';
import { KIND_NAMES, TEXT } from './annotation-texts.js';
import { selectedAnnotation } from './annotation-state.js';

const SVG_NS = 'http://www.w3.org/2000/svg';

const pct = (v) => `${(v * 100).toFixed(4)}%`;

// Where an annotation is drawn now: a gesture's preview, else its own bounds and points.
export const shownGeometry = (a) => ({ bounds: a.preview?.bounds ?? a.bounds, points: a.preview?.points ?? a.points ?? [] });

export function createAnnotationDrawing({ $ }, s) {
  const selected = () => selectedAnnotation(s);

  function itemTitle(a) {
    const text = String(a.contents ?? '').trim();
    if (text) return text;
    return KIND_NAMES[a.kind] ?? TEXT.itemFallback;
  }

  // `button`: the item's button of the last drawing, kept so that a press and its release (and
  // a double click) stay on one element while the drawing follows them.
  function placeItem(a, button = document.createElement('button')) {
    const { bounds, points } = shownGeometry(a);
    const color = colorOrDefault(a.kind, a.color);
    button.type = 'button';
    button.style.cssText = '';
    button.textContent = '';
    button.className = `annotation-item is-${a.kind}`;
    if (a.id === s.selectedId) button.classList.add('is-selected');
    if (a.preview) button.classList.add('is-moving');
    button.dataset.annotationId = a.id;
    button.title = itemTitle(a);
    const box = a.kind === 'arrow' && points.length >= 2 ? arrowBoundsOf(points) : bounds;
    button.style.left = pct(box.left);
    button.style.top = pct(box.top);
    if (a.kind === 'note') {
      button.style.background = colorCss(color);
      button.style.borderColor = colorCss(color);
    } else {
      button.style.width = pct(Math.max(0, box.right - box.left));
      button.style.height = pct(Math.max(0, box.bottom - box.top));
      if (a.kind === 'highlight') {
        button.style.background = colorCss(color, 0.38);
        button.style.borderColor = colorCss(color, 0.7);
      } else if (a.kind === 'callout') {
        button.textContent = String(a.contents ?? '').trim() || TEXT.calloutDefault;
        button.style.color = colorCss(color);
        button.style.background = colorCss(color, 0.12);
        button.style.borderColor = colorCss(color);
      } else if (a.kind !== 'arrow') {
        button.style.borderColor = '#64748b';
      }
    }
    return button;
  }

  function svg(name, attrs) {
    const el = document.createElementNS(SVG_NS, name);
    for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, String(v));
    return el;
  }

  function drawVectors(layer, w, h) {
    layer.setAttribute('viewBox', `0 0 ${w} ${h}`);
    const defs = svg('defs', {});
    const markers = new Map();
    const markerFor = (color) => {
      const key = `${color.r}-${color.g}-${color.b}`;
      if (!markers.has(key)) {
        const id = `annotationArrowHead-${key}`;
        const marker = svg('marker', { id, markerWidth: 8, markerHeight: 8, refX: 6, refY: 3, orient: 'auto', markerUnits: 'strokeWidth' });
        marker.append(svg('path', { d: 'M0,0 L6,3 L0,6 Z', fill: colorCss(color) }));
        defs.append(marker);
        markers.set(key, id);
      }
      return markers.get(key);
    };
    const line = (points, color, width, head) => {
      if (points.length < 2) return null;
      const attrs = {
        points: points.map((p) => `${p.x * w},${p.y * h}`).join(' '),
        fill: 'none',
        stroke: colorCss(color),
        'stroke-width': width,
        'stroke-linejoin': 'round',
      };
      if (head) attrs['marker-end'] = `url(#${markerFor(color)})`;
      return svg('polyline', attrs);
    };
    const shapes = [];
    for (const a of s.list) {
      const { bounds, points } = shownGeometry(a);
      const color = colorOrDefault(a.kind, a.color);
      const width = a.id === s.selectedId ? 3.2 : 2.5;
      if (a.kind === 'arrow') shapes.push(line(points, color, width, true));
      if (a.kind === 'callout' && points.length > 0) {
        const attach = calloutAttachPoint(bounds, points.at(-1));
        shapes.push(line([attach, ...[...points].reverse()], color, width, true));
      }
    }
    if (s.polyline) {
      const color = s.toolColors[s.polyline.kind];
      const pts = s.polyline.hover ? [...s.polyline.points, s.polyline.hover] : s.polyline.points;
      if (pts.length === 1) shapes.push(svg('circle', { cx: pts[0].x * w, cy: pts[0].y * h, r: 4, fill: colorCss(color) }));
      else shapes.push(line(pts, color, 2.5, s.polyline.kind === 'arrow'));
    }
    layer.replaceChildren(defs, ...shapes.filter(Boolean));
  }

  function placeHandles() {
    const calloutHandles = $('annotationCalloutHandles');
    const arrowHandles = $('annotationArrowHandles');
    const a = s.on && !s.polyline ? selected() : null;
    if (calloutHandles) {
      calloutHandles.hidden = !(a && a.kind === 'callout');
      if (a && a.kind === 'callout') {
        const { bounds, points } = shownGeometry(a);
        const at = {
          tip: points[0] ?? { x: bounds.left, y: bounds.top },
          nw: { x: bounds.left, y: bounds.top },
          ne: { x: bounds.right, y: bounds.top },
          sw: { x: bounds.left, y: bounds.bottom },
          se: { x: bounds.right, y: bounds.bottom },
        };
        for (const handle of calloutHandles.querySelectorAll('[data-ann-handle]')) {
          const p = at[handle.dataset.annHandle];
          handle.style.left = pct(p.x);
          handle.style.top = pct(p.y);
        }
      }
    }
    if (arrowHandles) {
      const points = a && a.kind === 'arrow' ? shownGeometry(a).points : [];
      arrowHandles.hidden = points.length === 0;
      arrowHandles.replaceChildren(
        ...points.map((p, i) => {
          const handle = document.createElement('button');
          handle.type = 'button';
          handle.className = 'annotation-handle is-vertex';
          handle.dataset.annVertex = String(i);
          handle.style.left = pct(p.x);
          handle.style.top = pct(p.y);
          const label = i === 0 ? TEXT.vertexFirst : i === points.length - 1 ? TEXT.vertexLast : TEXT.vertexNth(i + 1);
          handle.setAttribute('aria-label', label);
          handle.title = label;
          return handle;
        }),
      );
    }
  }

  function redraw() {
    const overlay = $('annotationOverlay');
    if (!overlay) return;
    overlay.hidden = !(s.on || s.list.length > 0);
    if (overlay.hidden) return;
    const marquee = $('annotationMarquee');
    if (marquee) {
      const rect = s.gesture?.type === 'highlight' && s.gesture.moved ? s.gesture.rect : null;
      marquee.hidden = !rect;
      if (rect) {
        const c = s.toolColors.highlight;
        Object.assign(marquee.style, {
          left: pct(rect.left),
          top: pct(rect.top),
          width: pct(rect.right - rect.left),
          height: pct(rect.bottom - rect.top),
          background: colorCss(c, 0.28),
          borderColor: colorCss(c),
        });
      }
    }
    const items = $('annotationItems');
    if (items) {
      const before = [...items.children];
      const byId = new Map(before.map((el) => [el.dataset.annotationId, el]));
      const placed = s.list.map((a) => placeItem(a, byId.get(a.id)));
      if (placed.length !== before.length || placed.some((el, i) => el !== before[i])) items.replaceChildren(...placed);
    }
    const box = overlay.getBoundingClientRect();
    const layer = $('annotationDrawLayer');
    if (layer) drawVectors(layer, box.width || 1, box.height || 1);
    placeHandles();
  }

  return { redraw };
}
