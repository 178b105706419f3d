-- A small demo catalogue for a new database. Every demo account's password is
-- "lorvane-demo"; "admin" has the administrator role.

INSERT INTO users (id, username, nickname, email, password, avatar, description, face_photo, role, created_at, updated_at) VALUES
  (1, 'admin', 'Admin', 'admin@lorvane.example', '$2b$10$W0W1Ksekg3aZrpN4vwBcMeQ2ylf1brZC67o/zb6B5s.sRLDRaHSGy', '', 'Keeps the catalogue tidy.', '', 'admin', '2026-09-01 09:00:00', '2026-09-01 09:00:00'),
  (2, 'mira', 'Mira', 'mira@lorvane.example', '$2b$10$W0W1Ksekg3aZrpN4vwBcMeQ2ylf1brZC67o/zb6B5s.sRLDRaHSGy', '', 'Backend developer, likes databases.', '', 'user', '2026-09-02 10:15:00', '2026-09-02 10:15:00'),
  (3, 'tomas', 'Tomas', 'tomas@lorvane.example', '$2b$10$W0W1Ksekg3aZrpN4vwBcMeQ2ylf1brZC67o/zb6B5s.sRLDRaHSGy', '', 'Student of computer science.', '', 'user', '2026-09-03 18:40:00', '2026-09-03 18:40:00'),
  (4, 'lena', 'Lena', 'lena@lorvane.example', '$2b$10$W0W1Ksekg3aZrpN4vwBcMeQ2ylf1brZC67o/zb6B5s.sRLDRaHSGy', '', 'Teaches web development.', '', 'user', '2026-09-05 08:05:00', '2026-09-05 08:05:00');

INSERT INTO tools (resource_id, resource_type, resource_name, resource_link, description, description_detail, category, submitter_id, status, views, loves, collections, created_at, updated_at, audit_time) VALUES
  (1, 'tool', 'Git', 'https://git-scm.com', 'Distributed version control.', 'Track changes, branch and merge, and collaborate on code of any size.', 'Version control', 2, 'approved', 320, 41, 2, '2026-09-10 09:00:00', '2026-09-10 09:00:00', '2026-09-10 12:00:00'),
  (2, 'tool', 'Visual Studio Code', 'https://code.visualstudio.com', 'A lightweight source code editor.', 'Extensions for every language, an integrated terminal and debugger.', 'Editor', 3, 'approved', 510, 77, 1, '2026-09-12 14:30:00', '2026-09-12 14:30:00', '2026-09-12 16:00:00'),
  (3, 'tool', 'Docker', 'https://www.docker.com', 'Containers for building and shipping software.', 'Package an application with its dependencies and run it the same way everywhere.', 'DevOps', 2, 'approved', 275, 36, 1, '2026-09-15 11:20:00', '2026-09-15 11:20:00', '2026-09-15 13:00:00'),
  (4, 'tool', 'Postman', 'https://www.postman.com', 'Explore and test HTTP APIs.', 'Collections of requests, environments and automated tests for APIs.', 'Testing', 4, 'approved', 190, 22, 0, '2026-09-20 16:45:00', '2026-09-20 16:45:00', '2026-09-20 18:00:00'),
  (5, 'tool', 'GDB', 'https://www.sourceware.org/gdb/', 'The GNU debugger.', 'Breakpoints, watchpoints and post-mortem debugging for C, C++ and more.', 'Debugging', 3, 'approved', 88, 9, 0, '2026-10-01 10:00:00', '2026-10-01 10:00:00', '2026-10-01 11:00:00'),
  (6, 'tool', 'Wireshark', 'https://www.wireshark.org', 'Network protocol analyser.', 'Capture and inspect network traffic down to every field of every packet.', 'Networking', 4, 'pending', 0, 0, 0, '2026-11-20 09:30:00', '2026-11-20 09:30:00', NULL),
  (7, 'tool', 'Figma', 'https://www.figma.com', 'Collaborative interface design.', 'Design, prototype and hand off user interfaces in the browser.', 'Design', 3, 'pending', 0, 0, 0, '2026-11-28 15:10:00', '2026-11-28 15:10:00', NULL);

INSERT INTO tool_tags (tool_id, tag) VALUES
  (1, 'git'), (1, 'version control'), (1, 'open source'),
  (2, 'editor'), (2, 'ide'), (2, 'open source'),
  (3, 'containers'), (3, 'devops'),
  (4, 'api'), (4, 'testing'),
  (6, 'network'), (6, 'open source'),
  (7, 'design'), (7, 'ui');

INSERT INTO tool_images (tool_id, image_url, sort_order) VALUES
  (1, '/uploads/images/demo/git-1.png', 0), (1, '/uploads/images/demo/git-2.png', 1),
  (2, '/uploads/images/demo/vscode-1.png', 0),
  (3, '/uploads/images/demo/docker-1.png', 0), (3, '/uploads/images/demo/docker-2.png', 1), (3, '/uploads/images/demo/docker-3.png', 2),
  (6, '/uploads/images/demo/wireshark-1.png', 0);

INSERT INTO tool_contributors (tool_id, user_id) VALUES
  (1, 2), (2, 3), (2, 4), (3, 2), (4, 4), (5, 3), (6, 4), (7, 3);

INSERT INTO collections (user_id, resource_type, resource_id, created_at) VALUES
  (2, 'tool', 1, '2026-10-02 08:00:00'), (3, 'tool', 1, '2026-10-03 09:00:00'),
  (4, 'tool', 2, '2026-10-04 10:00:00'), (3, 'tool', 3, '2026-10-05 11:00:00');

INSERT INTO likes (user_id, resource_type, resource_id, created_at) VALUES
  (2, 'tool', 2, '2026-10-02 08:05:00'), (3, 'tool', 1, '2026-10-03 09:05:00'), (4, 'tool', 1, '2026-10-04 10:05:00');

INSERT INTO comments (resource_type, resource_id, parent_id, user_id, content, created_at, updated_at) VALUES
  ('tool', 1, NULL, 3, 'The branching model took me a while, but it is worth it.', '2026-10-06 12:00:00', '2026-10-06 12:00:00'),
  ('tool', 1, 1, 2, 'Try the interactive rebase tutorial, it helps a lot.', '2026-10-06 13:00:00', '2026-10-06 13:00:00'),
  ('tool', 2, NULL, 4, 'Great for teaching: students get going in minutes.', '2026-10-07 09:30:00', '2026-10-07 09:30:00');

UPDATE comments SET reply_total = 1 WHERE comment_id = 1;
